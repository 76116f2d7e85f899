#pragma once

#include "support/event_wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for the desktop's opener (xdg-open), first on PATH while it
// lives: it writes its arguments to "args" beside it, one a line, stays
// `holdSeconds` (an opener that runs the application in its place) and
// exits with `status`.
class StandInOpener {
public:
    explicit StandInOpener(int status, int holdSeconds = 0) : m_path(qgetenv("PATH")) {
        QFile file(m_dir.filePath("xdg-open"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/args\"\nsleep " +
                       QByteArray::number(holdSeconds) + "\nexit " + QByteArray::number(status) + "\n");
            file.close();
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    ~StandInOpener() { qputenv("PATH", m_path); }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // The arguments of every run so far.
    QStringList arguments() const {
        QFile file(m_dir.filePath("args"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString dir() const { return m_dir.path(); }

    // Pumps events until the stand-in has run (at most ten seconds: a
    // loaded machine starts processes slowly).
    void waitForRun() const {
        waitUntil([this] { return !arguments().isEmpty(); }, std::chrono::seconds(10));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};
