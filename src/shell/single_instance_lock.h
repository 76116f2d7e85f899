#pragma once

#include <QString>

#include <optional>

// Keeps a second client off one application-support folder, whatever the
// hand-over socket says: an exclusive flock on "client.lock" in the folder,
// taken before anything there is opened and held for the life of the
// process. The kernel lets it go when the process ends, however it ends, so
// a client that crashed never locks the next one out. The descriptor is
// closed on exec: no program the client starts keeps the folder locked.
class SingleInstanceLock {
public:
    static constexpr char kFileName[] = "client.lock";

    enum class Result { acquired, heldByAnother, unavailable };

    explicit SingleInstanceLock(QString directory);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock without waiting. heldByAnother: another process holds
    // it; unavailable: the file cannot be made or locked (errorString()).
    Result acquire();
    bool isHeld() const { return m_descriptor >= 0; }
    // The process that holds the lock, as it wrote itself into the file;
    // none when that cannot be read.
    std::optional<qint64> holder() const;
    const QString& path() const { return m_path; }
    const QString& errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_descriptor = -1;
};
