#pragma once

#include "platform/file_opener.h"

#include <QStringList>

// Stands in for the desktop's file opener while it lives: keeps every path
// it is asked to open and answers `result`.
class FakeFileOpener final : public FileOpener {
public:
    FakeFileOpener() { FileOpener::setInstance(this); }
    ~FakeFileOpener() override { FileOpener::setInstance(nullptr); }
    FakeFileOpener(const FakeFileOpener&) = delete;
    FakeFileOpener& operator=(const FakeFileOpener&) = delete;

    QCoro::Task<FileOpenResult> open(QString path) override {
        opened.append(path);
        co_return result;
    }

    FileOpenResult result;
    QStringList opened;
};
