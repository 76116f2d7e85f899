/*
 * Carries log bytes to an append-only file and reports the first failure through a handler. Once a
 * write or flush fails, m_dead makes later writes return false and later flushes skip the file.
 */
#include "core/log_sink.h"

#include "core/timer_service.h"

#include <QFile>

using namespace std::chrono_literals;

LogSink::~LogSink() = default;

void LogSink::flushNow() {
    flush({});
}

void LogSink::setDeathHandler(DeathHandler handler) {
    m_deathHandler = std::move(handler);
}

void LogSink::reportDeath(const QString& error) {
    if (m_deathHandler) m_deathHandler(error);
}

std::unique_ptr<FileLogSink> FileLogSink::open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) return nullptr;
    return std::unique_ptr<FileLogSink>(new FileLogSink(std::move(file)));
}

FileLogSink::FileLogSink(std::unique_ptr<QFile> file) : m_file(std::move(file)) {}

FileLogSink::~FileLogSink() = default;

bool FileLogSink::write(const QByteArray& bytes) {
    if (m_dead) return false;
    if (m_file->write(bytes) == bytes.size()) return true;
    // Set before the handler runs, so a handler that logs to this sink gets false instead of a
    // second report. A partial write counts as failure too.
    m_dead = true;
    reportDeath(m_file->errorString());
    return false;
}

void FileLogSink::flush(std::function<void()> done) {
    flushNow();
    // Runs even after a failed flush, so a caller waiting for done is not left hanging.
    if (done) TimerService::instance().singleShot(0ms, std::move(done));
}

void FileLogSink::flushNow() {
    if (!m_dead && !m_file->flush()) {
        m_dead = true;
        reportDeath(m_file->errorString());
    }
}
