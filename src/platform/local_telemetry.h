#pragma once

#include "core/wire_json.h"
#include "platform/telemetry.h"

#include <QMap>

// The telemetry of this system: nothing leaves the machine. Every call is
// one line of "telemetry.jsonl" in the logs directory, with the time, the
// kind and its data; recorded errors carry the custom keys and the user id
// set at that moment, as a crash report would.
class LocalTelemetry final : public Telemetry {
public:
    static constexpr char kFileName[] = "telemetry.jsonl";

    // The file in the logs directory; empty when there is none.
    static QString filePath();

    bool hasApp() const override { return m_started; }
    QCoro::Task<> startApp(AnalyticsBackendOptions options) override;
    void setCustomKey(const QString& key, const QString& value) override;
    void setUserId(const QString& userId) override;
    void logEvent(const QString& name, const QVariantMap& parameters) override;
    void recordError(const std::exception_ptr& error, const QString& stack) override;
    void recordToolkitError(const ToolkitErrorDetails& details) override;

private:
    void append(const char* kind, WireJson data);
    WireJson reportContext() const;

    bool m_started = false;
    QMap<QString, QString> m_customKeys;
    QString m_userId;
};
