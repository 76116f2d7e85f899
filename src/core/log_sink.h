#pragma once

#include <functional>
#include <memory>

class QByteArray;
class QFile;
class QString;

// Where AppLog's file lines go. One write-and-flush at a time; a sink that
// can no longer write says so once through its death handler.
class LogSink {
public:
    using DeathHandler = std::function<void(const QString& error)>;

    virtual ~LogSink();

    // False when the bytes could not be taken at once.
    virtual bool write(const QByteArray& bytes) = 0;
    // Calls done on a later turn of the event loop once the written bytes
    // are out, whether or not that worked; never synchronously.
    virtual void flush(std::function<void()> done) = 0;
    // Puts the written bytes out before it returns (the process may end
    // right after); by default a flush without a callback.
    virtual void flushNow();

    void setDeathHandler(DeathHandler handler);

protected:
    void reportDeath(const QString& error);

private:
    DeathHandler m_deathHandler;
};

// Appends to one file, opened once; a failed write or flush kills it.
class FileLogSink final : public LogSink {
public:
    // Opens the file for appending, creating it when missing; nullptr on error.
    static std::unique_ptr<FileLogSink> open(const QString& path);
    ~FileLogSink() override;

    bool write(const QByteArray& bytes) override;
    void flush(std::function<void()> done) override;
    void flushNow() override;

private:
    explicit FileLogSink(std::unique_ptr<QFile> file);

    std::unique_ptr<QFile> m_file;
    bool m_dead = false;
};
