#pragma once

#include "core/app_log.h"
#include "core/log_sink.h"
#include "support/fake_time.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

// Captures the lines AppLog writes to its file sink while it lives. AppLog
// writes on a later timer turn, so reading the lines advances fake time by
// zero to let those writes out.
class LogCapture {
public:
    explicit LogCapture(FakeTime& time) : m_time(time), m_bytes(std::make_shared<QByteArray>()) {
        AppLog::setSinkForTesting(std::make_unique<RecordingSink>(m_bytes), {});
        AppLog::setObserverForTesting([this](char level, const QString& message) {
            m_everyLine.append(QStringLiteral("[%1] ").arg(QLatin1Char(level)) + message);
        });
    }
    ~LogCapture() {
        AppLog::setObserverForTesting(nullptr);
        AppLog::setSinkForTesting(nullptr, {});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far as "[level] message", without its time stamp.
    QStringList lines() {
        m_time.advance(std::chrono::milliseconds(0));
        QStringList result;
        for (const QByteArray& line : m_bytes->split('\n')) {
            const qsizetype level = line.indexOf(" [");
            if (level >= 0) result.append(QString::fromUtf8(line.mid(level + 1)));
        }
        return result;
    }

    // Every line logged so far, the console-only D lines included, as
    // "[level] message" (without the attached error), at once.
    const QStringList& everyLine() const { return m_everyLine; }

private:
    // Shares its buffer: AppLog may keep a replaced sink alive for a while.
    class RecordingSink final : public LogSink {
    public:
        explicit RecordingSink(std::shared_ptr<QByteArray> bytes) : m_bytes(std::move(bytes)) {}
        bool write(const QByteArray& bytes) override {
            m_bytes->append(bytes);
            return true;
        }
        void flush(std::function<void()> done) override {
            TimerService::instance().singleShot(std::chrono::milliseconds(0), std::move(done));
        }

    private:
        std::shared_ptr<QByteArray> m_bytes;
    };

    FakeTime& m_time;
    std::shared_ptr<QByteArray> m_bytes;
    QStringList m_everyLine;
};
