#pragma once

#include "core/log_sink.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Text of an optional error attached to a log line.
class LogError {
public:
    LogError() = default;
    LogError(const QString& text);
    LogError(const char* text);
    LogError(const std::exception& error);
    // what() of the stored exception, "unknown error" for any other thrown
    // value, no error for a null pointer.
    LogError(const std::exception_ptr& error);

    bool hasValue() const { return m_hasValue; }
    const QString& text() const { return m_text; }

private:
    QString m_text;
    bool m_hasValue = false;
};

// The one log facade of the client. Every level goes to the console (boxed,
// on stderr); I, W and E lines are also appended to the daily log file once
// it is open. File writes are batched on a later turn of the event loop and
// never reach the caller: a failing file just drops lines. UI thread only.
class AppLog {
public:
    static void debug(const QString& message);
    static void info(const QString& message);
    static void warn(const QString& message, const LogError& error = {});
    static void error(const QString& message, const LogError& error = {});
    // Queues one file line (never a "D" one) and starts writing it.
    static void record(char level, const QString& message, const LogError& error = {});
    // Schedules a write of the pending lines unless one is under way.
    static void flush();
    // Writes the pending lines and flushes the file before it returns: for
    // the last lines of a process that ends at once, with no later turn.
    static void writeOutNow();

    static std::optional<QString> currentLogPath();
    // Opens directory/app-yyyyMMdd.log (today's local date) for appending
    // and makes it the file sink; on error file logging stays off.
    static void openDailyLogFile(const QString& directory);
    static int pendingLineCount();
    static void setConsoleEnabled(bool enabled);

    // Test seam: replaces the file sink (nullptr = none) and its path;
    // resets pending lines and the writing flag.
    static void setSinkForTesting(std::unique_ptr<LogSink> sink, const QString& path);
    // Test seam: sees the level and message of every line as it is logged,
    // the console-only D lines included; nullptr removes it.
    static void setObserverForTesting(std::function<void(char level, const QString& message)> observer);
};
