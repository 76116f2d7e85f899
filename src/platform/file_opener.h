#pragma once

#include "core/enum_text.h"

#include <QCoro/QCoroTask>
#include <QString>

// How an attempt to open a file with its default application ended.
VESK_ENUM(FileOpenResultType, "ResultType", done, fileNotFound, noAppToOpen, permissionDenied, error);

struct FileOpenResult {
    FileOpenResultType type = FileOpenResultType::done;
    QString message;

    bool ok() const { return type == FileOpenResultType::done; }
};

// Opens a local file with the application the desktop associates with it
// (the installer of a downloaded image). Tests install an opener of their
// own through setInstance.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Answers once the desktop has said whether anything opened the file.
    virtual QCoro::Task<FileOpenResult> open(QString path) = 0;

    // The installed opener; the desktop's unless a test installed another.
    static FileOpener& instance();
    // nullptr restores the desktop's opener.
    static void setInstance(FileOpener* opener);
};

// The desktop's opener: xdg-open with the file's absolute path, waited for
// (DesktopOpener); where the desktop has no xdg-open, QDesktopServices with
// the file's URL.
class DesktopFileOpener final : public FileOpener {
public:
    QCoro::Task<FileOpenResult> open(QString path) override;
};
