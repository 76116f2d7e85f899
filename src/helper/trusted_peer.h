#pragma once

#include "unique_fd.h"

#include <sys/types.h>

// The process an admitted connection belongs to: its pid and a pidfd that
// refers to exactly that process, so a reused pid is never mistaken for it.
struct TrustedPeer {
    pid_t pid = 0;
    UniqueFd pidfd;

    // The process has not exited (its pidfd is not readable yet).
    bool isAlive() const;
};
