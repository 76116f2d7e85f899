/*
 * Points the standard error descriptor at a temporary file and puts the original back at the first
 * text() call or at destruction.
 */
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <unistd.h>
#include <cstdio>

// What the process writes to its standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        // Flushed before the switch, so earlier buffered output stays out of the file.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file.open();
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Makes a second restore do nothing.
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};
