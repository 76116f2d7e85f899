/*
 * Turns launch at login on and off by writing or deleting one desktop entry file. Nothing about
 * the entry is cached: status() looks at the folder and the file on each call, and setEnabled()
 * ends in status() once its change went through, so the answer reflects the disk. The entry's text
 * is built before the disk is touched, so a program path that cannot be used leaves an earlier
 * entry as it was.
 */
#include "shell/autostart_entry.h"

#include "core/app_log.h"
#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// The folder, or the nearest folder above it that exists, takes new files.
bool canWrite(const QString& folder) {
    // Climbs towards the root until something exists, because setEnabled() can create the missing
    // folders below that point. With ~/.config present and autostart missing, ~/.config decides.
    QString path = QDir::cleanPath(folder);
    while (true) {
        const QFileInfo info(path);
        // exists() is false for a dangling symlink, hence the second test; such a link ends the
        // climb and then fails isDir().
        if (info.exists() || info.isSymLink())
            return info.isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
        const QString parent = info.absolutePath();
        // The root is its own parent, which ends the loop.
        if (parent == path) return false;
        path = parent;
    }
}

// Whether the entry's main group says Hidden=true (the desktop then treats
// it as deleted).
bool isHidden(const QByteArray& text) {
    bool mainGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!mainGroup) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) continue;
        // The comparison is case-sensitive, and a Hidden=false does not end the search, so a later
        // Hidden=true in the group still counts.
        if (line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true") return true;
    }
    return false;
}

}  // namespace

AutostartEntry::AutostartEntry(QString executable) : m_executable(std::move(executable)) {}

QString AutostartEntry::folder() {
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = QDir::isAbsolutePath(configHome) ? configHome : QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QString AutostartEntry::entryPath() const {
    return folder() + u'/' + QString::fromLatin1(kFileName);
}

QString AutostartEntry::status() const {
    if (!canWrite(folder())) return QStringLiteral("unavailable");
    QFile file(entryPath());
    if (!file.exists()) return QStringLiteral("notRegistered");
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unavailable");
    return isHidden(file.readAll()) ? QStringLiteral("notRegistered") : QStringLiteral("enabled");
}

QString AutostartEntry::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        const QFileInfo info(path);
        // An entry that is already absent counts as removed. The symlink test also catches a
        // dangling link, which exists() misses.
        if ((info.exists() || info.isSymLink()) && !QFile::remove(path)) {
            AppLog::warn("autostart: cannot remove " + path);
            return QStringLiteral("unavailable");
        }
        return status();
    }
    const std::optional<QByteArray> text = entryText(m_executable);
    if (!text) {
        AppLog::warn(QStringLiteral("autostart: the program's path cannot go into an autostart entry"));
        return QStringLiteral("unavailable");
    }
    if (!QDir().mkpath(folder())) return QStringLiteral("unavailable");
    try {
        writeFileAtomically(path, *text, 0644);
    } catch (...) {
        AppLog::warn("autostart: cannot write " + path, LogError(std::current_exception()));
        return QStringLiteral("unavailable");
    }
    return status();
}

QString AutostartEntry::quoteExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

std::optional<QByteArray> AutostartEntry::entryText(const QString& executable) {
    if (!QDir::isAbsolutePath(executable)) return std::nullopt;
    // A newline in the path would end the Exec line and start another key.
    for (const QChar c : executable)
        if (c.category() == QChar::Other_Control) return std::nullopt;
    // A string value escapes its backslashes once more, after the quoting.
    QString exec = quoteExecArgument(executable) + u' ' + QString::fromLatin1(kLaunchedAtLoginArgument);
    // Must follow the quoting, so that its backslashes are doubled too: "$" becomes "\$" and then
    // "\\$", and a backslash in the path ends up as four.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=VeskVPN\n"
                             "Exec=") +
                         exec + QStringLiteral("\nTerminal=false\n");
    return text.toUtf8();
}
