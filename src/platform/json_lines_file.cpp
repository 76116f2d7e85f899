/*
 * Appends JSON documents to a file as single lines and reads them back. A damaged line costs that
 * one entry, as each is parsed on its own.
 */
#include "platform/json_lines_file.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

bool JsonLinesFile::append(const QString& path, const WireJson& entry) {
    if (path.isEmpty()) return false;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // One write call per line: an appending writer never interleaves a line.
    const QByteArray line = toWireBytes(entry) + '\n';
    ssize_t written;
    // A signal can interrupt the call before anything is written; then it is repeated.
    do {
        written = ::write(fd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    // A partial write counts as failure and is not continued.
    return written == line.size();
}

std::vector<WireJson> JsonLinesFile::read(const QString& path) {
    std::vector<WireJson> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The final line feed leaves an empty piece after the split.
        if (line.isEmpty()) continue;
        if (std::optional<WireJson> entry = tryParseWire(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}
