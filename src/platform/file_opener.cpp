#include "platform/file_opener.h"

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

FileOpenResult DesktopFileOpener::open(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile()) return {FileOpenResultType::fileNotFound, QStringLiteral("the file does not exist")};
    if (!file.isReadable()) return {FileOpenResultType::permissionDenied, QStringLiteral("the file cannot be read")};
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
        return {FileOpenResultType::noAppToOpen, QStringLiteral("no application opens this file")};
    return {};
}
