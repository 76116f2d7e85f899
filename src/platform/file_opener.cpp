/*
 * Hands a local file to the desktop and turns the outcome into a result value. The file is checked
 * first, then the desktop's opener program is tried if present, else Qt's URL service. An opener
 * installed by a test takes the place of all this.
 */
#include "platform/file_opener.h"

#include "platform/desktop_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
FileOpener*& installedOpener() {
    static FileOpener* opener = nullptr;
    return opener;
}
}  // namespace

FileOpener& FileOpener::instance() {
    static DesktopFileOpener desktop;
    FileOpener* installed = installedOpener();
    return installed ? *installed : desktop;
}

void FileOpener::setInstance(FileOpener* opener) {
    installedOpener() = opener;
}

QCoro::Task<FileOpenResult> DesktopFileOpener::open(QString path) {
    const QFileInfo file(path);
    // False for a directory as well, so a folder is answered with fileNotFound.
    if (!file.isFile()) co_return FileOpenResult{FileOpenResultType::fileNotFound, QStringLiteral("the file does not exist")};
    if (!file.isReadable())
        co_return FileOpenResult{FileOpenResultType::permissionDenied, QStringLiteral("the file cannot be read")};
    if (DesktopOpener::isAvailable()) {
        // The absolute path keeps a relative argument independent of the directory the opener runs
        // in.
        QCoro::Task<FileOpenResult> opening = DesktopOpener::open(file.absoluteFilePath());
        co_return co_await opening;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
        co_return FileOpenResult{FileOpenResultType::noAppToOpen, QStringLiteral("no application opens this file")};
    co_return FileOpenResult{};
}
