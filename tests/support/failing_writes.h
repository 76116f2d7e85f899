#pragma once

#include "core/atomic_file.h"

#include <cerrno>

// While it lives, every file the stores write atomically fails at its write
// with `osError`, as a full disk (ENOSPC) makes it fail: the file on disk
// keeps what it held.
class ScopedFailingWrites {
public:
    explicit ScopedFailingWrites(int osError = ENOSPC) { failAtomicWritesForTesting(osError); }
    ~ScopedFailingWrites() { failAtomicWritesForTesting(std::nullopt); }
    ScopedFailingWrites(const ScopedFailingWrites&) = delete;
    ScopedFailingWrites& operator=(const ScopedFailingWrites&) = delete;
};
