#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// Why a TUN connection stopped, as the native side explains it.
struct StopCause {
    // A stop-reason name, "raw_<n>" for an unknown number, "appRequested" or "unknown".
    QString reason = QStringLiteral("unknown");
    // "provider" or "file" (the native side's), "self" (the app stopped it) or "none".
    QString source = QStringLiteral("none");
    // An ordinary stop, not a failure.
    bool expected = false;

    static StopCause appRequested() { return {QStringLiteral("appRequested"), QStringLiteral("self"), true}; }
    bool operator==(const StopCause& other) const = default;
};
Q_DECLARE_METATYPE(StopCause)

// The tunnel provider's stop-reason number as a name; "raw_<n>" outside the table.
QString stopReasonName(qint64 raw);
// True for the ordinary stops (user, disabled, idle, removed, sleep, …).
bool isExpectedStopReason(qint64 raw);
// The answer of "tun.lastStopReason": a map with an integer "raw" and a
// "src"; anything else gives the default cause.
StopCause parseStopCause(const QVariant& answer);
