#pragma once

#include <QString>

#include <optional>

class SingleInstanceLock;

// What a start of the shell does while a client runs already, as macOS
// brings the running application forward instead of starting it twice.
//
// A client that answers on the hand-over socket takes the start over: it
// gets the link, or the show request without one, and this start ends with
// 0. Otherwise this start becomes the client once it holds `lock` (the
// socket was stale, or there was none). When another process holds the lock
// but does not answer (starting up and not listening yet, it is asked again
// for a moment), this start ends with 1 and says why: on the standard error,
// and in a dialog where there is a screen to show one. A lock that
// cannot be taken at all is logged and the start goes on, as it did before.
//
// Answers the exit code when this start ends here, none when it is the client.
std::optional<int> settleSecondStart(SingleInstanceLock& lock, const QString& handOverPath,
                                     const std::optional<QString>& link);

// The running client's answer to a second start: the window comes out of the
// tray or the minimised state, shows and takes the focus. Nothing before the
// entry has installed the window (its start shows it anyway).
void bringWindowForward();
