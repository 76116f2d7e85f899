#pragma once

#include "core/app_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A fresh application-support directory for one test, installed as the
// override of AppPaths while it lives.
class ScopedSupportDir {
public:
    ScopedSupportDir() { AppPaths::setApplicationSupportDirectory(m_dir.path()); }
    ~ScopedSupportDir() { AppPaths::setApplicationSupportDirectory({}); }
    ScopedSupportDir(const ScopedSupportDir&) = delete;
    ScopedSupportDir& operator=(const ScopedSupportDir&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The file's bytes; empty when it is missing.
    QByteArray readFile(const QString& name) const {
        QFile file(filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    bool exists(const QString& name) const { return QFile::exists(filePath(name)); }

private:
    QTemporaryDir m_dir;
};
