#include "core/app_log.h"

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/timer_service.h"

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace std::chrono_literals;

LogError::LogError(const QString& text) : m_text(text), m_hasValue(true) {}

LogError::LogError(const char* text) : m_text(QString::fromUtf8(text)), m_hasValue(text != nullptr) {}

LogError::LogError(const std::exception& error) : LogError(error.what()) {}

LogError::LogError(const std::exception_ptr& error) {
    if (!error) return;
    m_hasValue = true;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        m_text = QString::fromUtf8(e.what());
    } catch (...) {
        m_text = QStringLiteral("unknown error");
    }
}

namespace {
constexpr qsizetype kMaxPendingLines = 4096;
constexpr int kConsoleWidth = 90;
constexpr qint64 kMicrosPerSecond = 1'000'000;

struct AppLogState {
    std::unique_ptr<LogSink> sink;
    // The sink replaced last. A dying sink reports from inside its own
    // write or flush, so it is kept alive until the next replacement.
    std::unique_ptr<LogSink> retiredSink;
    std::optional<QString> currentLogPath;
    QList<QByteArray> pendingLines;
    bool writing = false;
    bool writeScheduled = false;
    // Bumped on every sink change: deferred callbacks of an earlier sink
    // (a write scheduled, a flush still running) then do nothing.
    quint64 sinkGeneration = 0;
    // Sees every line, the console-only ones included (tests only).
    std::function<void(char, const QString&)> observer;
    bool consoleEnabled = qEnvironmentVariable("VESK_LOG_CONSOLE") != QLatin1String("0");
    // "yyyy-MM-ddTHH:mm:ss" of the last second formatted: the local-time
    // conversion runs once per second, not once per line.
    qint64 cachedSecond = std::numeric_limits<qint64>::min();
    QByteArray cachedSecondText;
};

// Created on first use and never destroyed, so logging from static
// destructors at exit still finds it.
AppLogState& state() {
    static auto* s = new AppLogState;
    return *s;
}

void appendDigits(QByteArray& out, int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = char('0' + value % 10);
    out.append(digits, width);
}

// Local time, ISO 8601 without zone: milliseconds always, microseconds only
// when not zero.
QByteArray formatTimestamp(qint64 epochMicros) {
    AppLogState& s = state();
    qint64 second = epochMicros / kMicrosPerSecond;
    int subMicros = int(epochMicros % kMicrosPerSecond);
    if (subMicros < 0) {
        subMicros += kMicrosPerSecond;
        --second;
    }
    if (second != s.cachedSecond) {
        s.cachedSecond = second;
        s.cachedSecondText =
            QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1();
    }
    QByteArray text;
    text.reserve(s.cachedSecondText.size() + 7);
    text.append(s.cachedSecondText);
    text.append('.');
    appendDigits(text, subMicros / 1000, 3);
    if (subMicros % 1000 != 0) appendDigits(text, subMicros % 1000, 3);
    return text;
}

// One record is one line: CR, LF and the other C0 control characters are
// written as "\r", "\n" and "\xNN", so no text from outside (a service
// answer in an error) can make a call write lines of its own.
QString escapedControls(const QString& text) {
    const auto isControl = [](QChar c) { return c.unicode() < 0x20; };
    if (std::none_of(text.cbegin(), text.cend(), isControl)) return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!isControl(c))
            escaped += c;
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    }
    return escaped;
}

QByteArray formatFileLine(char level, const QString& message, const LogError& error, const QByteArray& timestamp) {
    const QByteArray messageBytes = message.toUtf8();
    const QByteArray errorBytes = error.hasValue() ? error.text().toUtf8() : QByteArray();
    QByteArray line;
    line.reserve(timestamp.size() + messageBytes.size() + errorBytes.size() + 10);
    line.append(timestamp).append(" [").append(level).append("] ").append(messageBytes);
    if (error.hasValue()) line.append(" | ").append(errorBytes);
    line.append('\n');
    return line;
}

// Appends the text as box lines ("│ " + at most the width left), breaking at
// the last space that fits, else mid-word.
void appendBoxed(QString& out, QStringView text) {
    constexpr qsizetype kTextWidth = kConsoleWidth - 2;
    for (QStringView line : text.tokenize(u'\n')) {
        do {
            QStringView chunk = line.left(kTextWidth);
            QStringView rest = line.mid(chunk.size());
            if (!rest.isEmpty()) {
                const qsizetype space = chunk.lastIndexOf(u' ');
                if (space > 0) {
                    rest = line.mid(space + 1);
                    chunk = chunk.left(space);
                }
            }
            out += u"│ ";
            out += chunk;
            out += u'\n';
            line = rest;
        } while (!line.isEmpty());
    }
}

void printConsole(char level, const QString& message, const LogError& error, const QByteArray& timestamp) {
    static const QString top = u'┌' + QString(kConsoleWidth - 1, u'─') + u'\n';
    static const QString bottom = u'└' + QString(kConsoleWidth - 1, u'─') + u'\n';
    QString box = top;
    QString first;
    first.reserve(timestamp.size() + message.size() + 3);
    first.append(QLatin1Char(level)).append(u' ').append(QLatin1String(timestamp)).append(u' ').append(message);
    appendBoxed(box, first);
    if (error.hasValue()) appendBoxed(box, QString(QStringLiteral("error: ") + error.text()));
    box += bottom;
    const QByteArray bytes = box.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void replaceSink(std::unique_ptr<LogSink> next, const QString& path) {
    AppLogState& s = state();
    s.retiredSink = std::exchange(s.sink, std::move(next));
    const quint64 generation = ++s.sinkGeneration;
    s.writing = false;
    s.writeScheduled = false;
    if (!s.sink) {
        s.currentLogPath.reset();
        s.pendingLines.clear();
        return;
    }
    s.currentLogPath = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    s.sink->setDeathHandler([generation](const QString&) {
        // Only the current sink's death stops file logging, for the rest of the run.
        if (state().sinkGeneration == generation) replaceSink(nullptr, {});
    });
}

void writePending() {
    AppLogState& s = state();
    if (!s.sink || s.writing || s.pendingLines.isEmpty()) return;
    qsizetype size = 0;
    for (const QByteArray& line : std::as_const(s.pendingLines)) size += line.size();
    QByteArray text;
    text.reserve(size);
    for (const QByteArray& line : std::as_const(s.pendingLines)) text.append(line);
    s.pendingLines.clear();
    s.writing = true;
    const quint64 generation = s.sinkGeneration;
    LogSink* sink = s.sink.get();
    if (!sink->write(text)) {
        // The taken lines are lost; the next line tries again.
        if (s.sinkGeneration == generation) s.writing = false;
        return;
    }
    if (s.sinkGeneration != generation) return;
    sink->flush([generation] {
        AppLogState& current = state();
        if (current.sinkGeneration != generation) return;
        current.writing = false;
        AppLog::flush();
    });
}

void log(char level, const QString& message, const LogError& error, bool toConsole, bool toFile) {
    AppLogState& s = state();
    if (s.observer) s.observer(level, message);
    const bool console = toConsole && s.consoleEnabled;
    const bool file = toFile && level != 'D' && s.sink && s.pendingLines.size() < kMaxPendingLines;
    if (!console && !file) return;
    const QByteArray timestamp = formatTimestamp(Clock::instance().epochMicros());
    const QString safeMessage = escapedControls(message);
    const LogError safeError = error.hasValue() ? LogError(escapedControls(error.text())) : LogError();
    if (console) printConsole(level, safeMessage, safeError, timestamp);
    if (!file) return;
    s.pendingLines.append(formatFileLine(level, safeMessage, safeError, timestamp));
    AppLog::flush();
}
}  // namespace

void AppLog::debug(const QString& message) {
    log('D', message, {}, true, false);
}

void AppLog::info(const QString& message) {
    log('I', message, {}, true, true);
}

void AppLog::warn(const QString& message, const LogError& error) {
    log('W', message, error, true, true);
}

void AppLog::error(const QString& message, const LogError& error) {
    log('E', message, error, true, true);
}

void AppLog::record(char level, const QString& message, const LogError& error) {
    log(level, message, error, false, true);
}

void AppLog::flush() {
    AppLogState& s = state();
    if (!s.sink || s.writing || s.writeScheduled || s.pendingLines.isEmpty()) return;
    // One deferred write at a time: every line logged before it runs goes
    // out in the same write.
    s.writeScheduled = true;
    const quint64 generation = s.sinkGeneration;
    TimerService::instance().singleShot(0ms, [generation] {
        AppLogState& current = state();
        if (current.sinkGeneration != generation) return;
        current.writeScheduled = false;
        writePending();
    });
}

void AppLog::writeOutNow() {
    AppLogState& s = state();
    if (!s.sink) return;
    // A write under way has handed its bytes to the sink already: these
    // follow them.
    const quint64 generation = s.sinkGeneration;
    LogSink* sink = s.sink.get();
    if (!s.pendingLines.isEmpty()) {
        QByteArray text;
        for (const QByteArray& line : std::as_const(s.pendingLines)) text.append(line);
        s.pendingLines.clear();
        if (!sink->write(text) || s.sinkGeneration != generation) return;
    }
    sink->flushNow();
}

std::optional<QString> AppLog::currentLogPath() {
    return state().currentLogPath;
}

void AppLog::openDailyLogFile(const QString& directory) {
    // The date is taken once: a run past midnight keeps the start day's file.
    const QString path = directory + QStringLiteral("/app-") +
                         Clock::instance().now().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    replaceSink(directory.isEmpty() ? nullptr : FileLogSink::open(path), path);
    flush();
}

int AppLog::pendingLineCount() {
    return int(state().pendingLines.size());
}

void AppLog::setConsoleEnabled(bool enabled) {
    state().consoleEnabled = enabled;
}

void AppLog::setObserverForTesting(std::function<void(char level, const QString& message)> observer) {
    state().observer = std::move(observer);
}

void AppLog::setSinkForTesting(std::unique_ptr<LogSink> sink, const QString& path) {
    state().pendingLines.clear();
    replaceSink(std::move(sink), path);
}
