#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <functional>
#include <optional>

// Replaces the file at `path` with `bytes` so that a reader, or the next
// start after a crash, finds either the old content or the new one, never a
// mix. The bytes go to "<path>.tmp", created exclusively with `mode` (the
// umask may only narrow it), are synced to disk, and that file is renamed
// over `path`; the directory is synced too so the rename itself is durable.
// A temporary file left by a writer that died is replaced. `beforeReplace`
// runs after the sync and before the rename. Throws FileSystemError; the
// old file is then untouched and the temporary file removed.
void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                         const std::function<void()>& beforeReplace = {});

// Throws FileSystemError when writeFileAtomically could not replace `path`:
// a directory stands in its place, or its directory takes no new file.
void checkReplaceable(const QString& path);

// The temporary file name writeFileAtomically uses for `path`.
QString atomicTemporaryPath(const QString& path);

// Syncs the directory entry list of `directory` to disk; best effort.
void syncDirectory(const QString& directory);

// Moves a damaged file (or whatever stands in its place, a folder included)
// aside as "<path>.damaged-<epoch ms>" so it can still be looked at, and
// answers the new path. A regular file is first narrowed to `mode` when one
// is given (a file that held secrets stays the owner's). Throws
// FileSystemError, with the system's error code, when it cannot.
QString moveAsideAsDamaged(const QString& path, std::optional<mode_t> mode = std::nullopt);

// Tests: every write of writeFileAtomically in this process fails with the
// OS error code given (ENOSPC for a full disk), as the disk would; none
// writes normally again.
void failAtomicWritesForTesting(std::optional<int> osError);
