/*
 * Follows a log record from the call to the bytes in the file. A record becomes one line in a
 * queue, a deferred write on a later turn hands the queued lines to the sink together, and the
 * sink's flush must complete before the next write starts. FakeSink holds each flush until the
 * test completes it, so a stalled writer can be examined at leisure, while other tests use real
 * files. AppLog is shared by the whole process, so the fixture removes its sink before and after
 * each test. Fake time drives the deferred writes except in the one test that uses the real event
 * loop.
 */
#include "core/app_log.h"
#include "core/log_sink.h"
#include "support/fake_time.h"
#include "support/stderr_capture.h"
#include "support/event_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <deque>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// What a fake sink saw. Shared, since AppLog owns the sink and may keep a
// replaced one alive.
struct SinkRecord {
    QList<QByteArray> writes;
    std::deque<std::function<void()>> pendingFlushes;  // held: the writer stays stalled until the test completes them
    // Makes write() answer false. The bytes are recorded all the same, so a test can still count
    // the attempt.
    bool failWrites = false;
};

class FakeSink final : public LogSink {
public:
    explicit FakeSink(std::shared_ptr<SinkRecord> record) : m_record(std::move(record)) {}

    bool write(const QByteArray& bytes) override {
        m_record->writes.append(bytes);
        return !m_record->failWrites;
    }
    // Keeps the callback instead of calling it, so the log counts as busy until completeFlush().
    void flush(std::function<void()> done) override { m_record->pendingFlushes.push_back(std::move(done)); }
    void die(const QString& error) { reportDeath(error); }

private:
    std::shared_ptr<SinkRecord> m_record;
};

// A file that cannot be opened reads as empty, so a caller who must tell a missing file from an
// empty one has to check that separately.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dayFile(const QString& directory, const QString& day) {
    return directory + "/app-" + day + ".log";
}

class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override { AppLog::setSinkForTesting(nullptr, {}); }
    void TearDown() override { AppLog::setSinkForTesting(nullptr, {}); }

    // AppLog owns the sink; the returned pointer is there to let a test call die(). The fixture's
    // record changes to that of the new sink, so writes() and completeFlush() refer to the latest
    // one, and a test with two sinks must save the older record first.
    FakeSink* installSink(const QString& path = "/logs/app-20250307.log") {
        auto record = std::make_shared<SinkRecord>();
        auto sink = std::make_unique<FakeSink>(record);
        FakeSink* raw = sink.get();
        m_record = record;
        AppLog::setSinkForTesting(std::move(sink), path);
        return raw;
    }
    // Runs the deferred write (and anything else due now).
    void runWriter() { m_time->advance(0ms); }
    // Completes the oldest flush. The callback leaves the queue before it is called, because it
    // leads to further writing, which may add another flush. The assertion ends only this helper,
    // not the calling test.
    void completeFlush() {
        ASSERT_FALSE(m_record->pendingFlushes.empty());
        auto done = std::move(m_record->pendingFlushes.front());
        m_record->pendingFlushes.pop_front();
        done();
    }
    QList<QByteArray> writes() const { return m_record->writes; }

    ScopedFakeTime m_time;
    // Starts with an empty record, so writes() also works before a sink is installed.
    std::shared_ptr<SinkRecord> m_record = std::make_shared<SinkRecord>();
};

// One record and the exact file line it must give. An absent error and an empty one differ: the
// first adds nothing, the second still adds the separator " | ".
struct LineCase {
    const char* name;
    // The part below the millisecond. With 123 ms, 0 is left out and gives ".123", while 7 is
    // padded and gives ".123007".
    int micros;
    char level;
    const char* message;
    std::optional<const char*> error;
    const char* expected;
};

class AppLogLineTest : public AppLogTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(AppLogLineTest, FormatsTheFileLine) {
    const LineCase& c = GetParam();
    installSink();
    m_time->setWallTime(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123)), c.micros);
    if (c.error)
        AppLog::record(c.level, c.message, *c.error);
    else
        AppLog::record(c.level, c.message);
    runWriter();
    EXPECT_EQ(writes(), QList<QByteArray>{c.expected});
}

// The closing lambda names each test after its case. Google Test accepts only letters, digits and
// underscores there, and each name must be different.
INSTANTIATE_TEST_SUITE_P(
    Lines, AppLogLineTest,
    ::testing::Values(LineCase{"MillisecondsOnly", 0, 'I', "boot", std::nullopt, "2025-03-07T14:05:09.123 [I] boot\n"},
                      LineCase{"Microseconds", 456, 'W', "heartbeat failed: timeout", "TimeoutException",
                               "2025-03-07T14:05:09.123456 [W] heartbeat failed: timeout | TimeoutException\n"},
                      LineCase{"MicrosecondsZeroPadded", 7, 'E', "x", std::nullopt,
                               "2025-03-07T14:05:09.123007 [E] x\n"},
                      LineCase{"EmptyErrorTextStillGiven", 0, 'E', "x", "", "2025-03-07T14:05:09.123 [E] x | \n"},
                      LineCase{"MessageKeptAsGiven", 0, 'I', "[cdn] probe ok (non-fatal) | é", std::nullopt,
                               "2025-03-07T14:05:09.123 [I] [cdn] probe ok (non-fatal) | \xc3\xa9\n"},
                      // Text from a service answer cannot add lines of its own.
                      LineCase{"ControlCharactersEscaped", 0, 'W',
                               "login failed\r\n2025-03-07T14:05:09.123 [I] login ok", "bad\x01\tanswer\n",
                               "2025-03-07T14:05:09.123 [W] login failed\\r\\n2025-03-07T14:05:09.123 [I] login ok | "
                               "bad\\x01\\x09answer\\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLogTest, ARecordWithLineBreaksIsOneLineInTheFileAndOnTheConsole) {
    installSink();
    m_time->setWallTime(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123)));
    StderrCapture console;
    AppLog::setConsoleEnabled(true);
    AppLog::error("answer\n2025-03-07T14:05:09.123 [I] session cleared", "a\rb\nc");
    // Switched off before the checks, so that the captured text ends with this one entry.
    AppLog::setConsoleEnabled(false);
    runWriter();

    ASSERT_EQ(writes().size(), 1);
    const QByteArray line = writes().first();
    // The single line feed is the one that ends the record; those inside the message and the error
    // were written out as a backslash and an n.
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_FALSE(line.contains('\r'));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[E\] [^\n]* \| [^\n]*\n$)")
                    .match(QString::fromUtf8(line))
                    .hasMatch())
        << line.toStdString();
    EXPECT_TRUE(line.endsWith("session cleared | a\\rb\\nc\n")) << line.toStdString();

    // The console's box: its top, the message, the error and its bottom.
    const QStringList box = console.text().split(u'\n', Qt::SkipEmptyParts);
    // The message is short enough for the width of the box and does not wrap, so a fifth line
    // would mean that a raw line break got through.
    ASSERT_EQ(box.size(), 4) << console.text().toStdString();
    EXPECT_TRUE(box[1].contains("\\n2025-03-07T14:05:09.123 [I] session cleared")) << box[1].toStdString();
    EXPECT_EQ(box[2], "│ error: a\\rb\\nc");
}

TEST_F(AppLogTest, LevelsMapToLettersAndDebugNeverReachesTheFile) {
    installSink();
    AppLog::debug("d");
    // Level D given by letter is kept out of the file just as debug() is.
    AppLog::record('D', "d");
    AppLog::info("i");
    AppLog::warn("w");
    AppLog::warn("w2", "cause");
    AppLog::error("e", std::runtime_error("boom"));
    runWriter();
    ASSERT_EQ(writes().size(), 1);
    const QList<QByteArray> lines = writes().first().split('\n');
    // The text ends with a line feed, so splitting it leaves an empty last item.
    const QList<QByteArray> expected{"2025-03-07T14:05:09.000 [I] i", "2025-03-07T14:05:09.000 [W] w",
                                     "2025-03-07T14:05:09.000 [W] w2 | cause", "2025-03-07T14:05:09.000 [E] e | boom",
                                     ""};
    EXPECT_EQ(lines, expected);
}

TEST_F(AppLogTest, LinesWithoutASinkAreNotKept) {
    AppLog::info("before the file");
    // Without a sink the line is dropped at once rather than held for a later file. Installing a
    // sink therefore finds nothing to write and starts no timer.
    EXPECT_EQ(AppLog::pendingLineCount(), 0);
    installSink();
    runWriter();
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(m_time->pendingTimers(), 0);
}

TEST_F(AppLogTest, WritesOnALaterTurnAndOneWriteForLinesOfTheSameTurn) {
    installSink();
    AppLog::info("a");
    AppLog::info("b");
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(AppLog::pendingLineCount(), 2);
    // The first line schedules the write and the second joins the queue, so both leave in one call
    // to the sink.
    EXPECT_EQ(m_time->pendingTimers(), 1) << "one deferred write for both lines";
    runWriter();
    EXPECT_EQ(writes(), QList<QByteArray>{"2025-03-07T14:05:09.000 [I] a\n2025-03-07T14:05:09.000 [I] b\n"});
    EXPECT_EQ(AppLog::pendingLineCount(), 0);
}

TEST_F(AppLogTest, LinesQueuedDuringAWriteFollowInTheNextWriteInOrder) {
    installSink();
    AppLog::info("1");
    // The write is done but its flush is still held, so the log is busy from here on.
    runWriter();
    AppLog::info("2");
    AppLog::info("3");
    runWriter();
    EXPECT_EQ(writes().size(), 1) << "one write-and-flush at a time";
    EXPECT_EQ(AppLog::pendingLineCount(), 2);
    // Completing the flush frees the writer but does not write by itself; the waiting lines go out
    // on the next turn.
    completeFlush();
    runWriter();
    ASSERT_EQ(writes().size(), 2);
    EXPECT_EQ(writes()[1], "2025-03-07T14:05:09.000 [I] 2\n2025-03-07T14:05:09.000 [I] 3\n");
    completeFlush();
    runWriter();
    EXPECT_EQ(writes().size(), 2);
    // With an empty queue a completed flush schedules nothing, so an idle log leaves no timer
    // running.
    EXPECT_EQ(m_time->pendingTimers(), 0);
}

TEST_F(AppLogTest, DropsLinesBeyond4096PendingWhileStalledAndQueuesAgainAfterTheFlush) {
    installSink();
    AppLog::info("first");
    runWriter();  // the writer is now stalled in its flush
    // The first line has already gone to the sink and no longer counts, so these lines fill the
    // queue to exactly its limit.
    for (int i = 0; i < 4096; ++i) AppLog::info(QString("queued %1").arg(i));
    EXPECT_EQ(AppLog::pendingLineCount(), 4096);
    // When the queue is full the newest lines are lost and the older ones stay, as the checks of
    // the first and last written line show.
    AppLog::info("dropped");
    AppLog::warn("dropped too", "x");
    EXPECT_EQ(AppLog::pendingLineCount(), 4096);

    completeFlush();
    runWriter();
    ASSERT_EQ(writes().size(), 2);
    const QList<QByteArray> written = writes()[1].split('\n');
    ASSERT_EQ(written.size(), 4097);  // 4096 lines and the empty text after the last line feed
    EXPECT_TRUE(written.first().endsWith("[I] queued 0"));
    EXPECT_TRUE(written[4095].endsWith("[I] queued 4095"));
    EXPECT_FALSE(writes()[1].contains("dropped"));

    // The full queue left with the second write, so there is room again although that write's
    // flush is still held.
    AppLog::info("after");
    EXPECT_EQ(AppLog::pendingLineCount(), 1);
    completeFlush();
    runWriter();
    ASSERT_EQ(writes().size(), 3);
    EXPECT_EQ(writes()[2], "2025-03-07T14:05:09.000 [I] after\n");
}

TEST_F(AppLogTest, AFailedWriteLosesItsLinesAndTheNextLineTriesAgain) {
    installSink();
    m_record->failWrites = true;
    AppLog::info("lost");
    runWriter();
    EXPECT_EQ(writes().size(), 1);
    // A failed write is not followed by a flush. There is no completion to wait for, and the next
    // line can schedule a write straight away.
    EXPECT_TRUE(m_record->pendingFlushes.empty());
    m_record->failWrites = false;
    AppLog::info("next");
    runWriter();
    ASSERT_EQ(writes().size(), 2);
    // The lost line is not put back in the queue.
    EXPECT_EQ(writes()[1], "2025-03-07T14:05:09.000 [I] next\n");
    // A failed write alone leaves the file in use; only a sink that reports its death turns file
    // logging off.
    EXPECT_EQ(AppLog::currentLogPath(), QString("/logs/app-20250307.log"));
}

TEST_F(AppLogTest, SinkDeathTurnsFileLoggingOff) {
    FakeSink* sink = installSink();
    AppLog::info("a");
    runWriter();
    // Queued behind the held flush, so the death has a waiting line to discard.
    AppLog::info("waiting");
    sink->die("No space left on device");
    EXPECT_EQ(AppLog::currentLogPath(), std::nullopt);
    EXPECT_EQ(AppLog::pendingLineCount(), 0);
    completeFlush();  // the dead sink's late completion changes nothing
    AppLog::info("b");
    runWriter();
    EXPECT_EQ(AppLog::pendingLineCount(), 0);
    // Only the line written before the death reached the sink. The waiting line and the one logged
    // afterwards are both gone.
    EXPECT_EQ(writes().size(), 1);
    EXPECT_EQ(m_time->pendingTimers(), 0);
}

TEST_F(AppLogTest, DeathDuringAWriteIsSilent) {
    // Reports its death from inside write(), so AppLog loses its sink while it is still in a call
    // to it. It must then take the false answer without asking for a flush and without logging
    // about the loss.
    class DyingSink final : public LogSink {
    public:
        bool write(const QByteArray&) override {
            reportDeath("gone");
            return false;
        }
        void flush(std::function<void()>) override { ADD_FAILURE() << "flush after a failed write"; }
    };
    AppLog::setSinkForTesting(std::make_unique<DyingSink>(), "/logs/app.log");
    AppLog::info("a");
    runWriter();
    EXPECT_EQ(AppLog::currentLogPath(), std::nullopt);
    AppLog::info("b");
    EXPECT_EQ(AppLog::pendingLineCount(), 0);
}

TEST_F(AppLogTest, DeathOfAReplacedSinkLeavesTheCurrentOne) {
    FakeSink* old = installSink("/logs/old.log");
    // Saved before the second installSink(), which points m_record at the new sink's record.
    const auto oldRecord = m_record;
    installSink("/logs/new.log");
    // The report comes from a sink that is no longer in use, so it must not switch off the one
    // that replaced it.
    old->die("closed");
    EXPECT_EQ(AppLog::currentLogPath(), QString("/logs/new.log"));
    AppLog::info("still logging");
    runWriter();
    EXPECT_EQ(writes().size(), 1);
    EXPECT_TRUE(oldRecord->writes.isEmpty());
}

TEST(LogErrorTest, TakesTheTextOfEachKindOfError) {
    // An empty LogError, a null exception pointer and a null C string all count as no error given,
    // so no separator is added to the line.
    EXPECT_FALSE(LogError().hasValue());
    EXPECT_FALSE(LogError(std::exception_ptr()).hasValue());
    EXPECT_FALSE(LogError(static_cast<const char*>(nullptr)).hasValue());
    const struct {
        LogError error;
        QString text;
    } cases[] = {
        {LogError(QString("plain")), "plain"},
        {LogError("literal"), "literal"},
        {LogError(std::runtime_error("boom")), "boom"},
        {LogError(std::make_exception_ptr(std::invalid_argument("bad"))), "bad"},
        {LogError(std::make_exception_ptr(42)), "unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.error.hasValue()) << c.text.toStdString();
        EXPECT_EQ(c.error.text(), c.text);
    }
}

class DailyLogFileTest : public AppLogTest {
protected:
    // TearDown() removes the sink before this member deletes the directory with the log in it.
    QTemporaryDir m_dir;
};

TEST_F(DailyLogFileTest, AppendsRealLinesToTheDaysFile) {
    ASSERT_TRUE(m_dir.isValid());
    const QString path = dayFile(m_dir.path(), "20250307");
    {
        // The inner block closes this file, so its text is on disk before the log opens the same
        // path. The old line must survive, as the day's file is appended to.
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier run\n");
    }
    AppLog::openDailyLogFile(m_dir.path());
    EXPECT_EQ(AppLog::currentLogPath(), path);
    AppLog::info("boot");
    AppLog::warn("probe failed", "timeout");
    AppLog::debug("console only");
    runWriter();
    EXPECT_EQ(readFile(path),
              "earlier run\n"
              "2025-03-07T14:05:09.000 [I] boot\n"
              "2025-03-07T14:05:09.000 [W] probe failed | timeout\n");
    EXPECT_EQ(m_time->pendingTimers(), 0);
}

TEST_F(DailyLogFileTest, ARunPastMidnightKeepsItsStartDaysFile) {
    ASSERT_TRUE(m_dir.isValid());
    m_time->setWallTime(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59)));
    AppLog::openDailyLogFile(m_dir.path());
    const QString startDay = dayFile(m_dir.path(), "20250307");
    AppLog::info("before midnight");
    runWriter();
    // Two seconds after 23:59:59 it is 00:00:01 on the next day. The time in the line moves on,
    // while the file stays the one chosen when it was opened.
    m_time->advance(2s);
    AppLog::info("after midnight");
    runWriter();
    EXPECT_EQ(AppLog::currentLogPath(), startDay);
    EXPECT_EQ(readFile(startDay),
              "2025-03-07T23:59:59.000 [I] before midnight\n"
              "2025-03-08T00:00:01.000 [I] after midnight\n");
    EXPECT_FALSE(QFile::exists(dayFile(m_dir.path(), "20250308")));

    // Opening again is what picks a file by the current day; the start day's file keeps its two
    // lines.
    AppLog::openDailyLogFile(m_dir.path());
    const QString nextDay = dayFile(m_dir.path(), "20250308");
    EXPECT_EQ(AppLog::currentLogPath(), nextDay);
    AppLog::info("new run");
    runWriter();
    EXPECT_EQ(readFile(nextDay), "2025-03-08T00:00:01.000 [I] new run\n");
    EXPECT_EQ(readFile(startDay).count('\n'), 2);
}

TEST_F(DailyLogFileTest, AnUnopenableDirectoryLeavesFileLoggingOff) {
    ASSERT_TRUE(m_dir.isValid());
    // Begins with a working sink, so the missing path below has to come from the failed opening
    // and not from a log that was off anyway.
    installSink();
    const QString regularFile = m_dir.filePath("not-a-directory");
    {
        QFile file(regularFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A regular file in place of the directory, a directory that does not exist, and an empty
    // path. Each leaves file logging off, and lines logged then are not queued.
    for (const QString& directory : {regularFile, m_dir.filePath("missing"), QString()}) {
        AppLog::openDailyLogFile(directory);
        EXPECT_EQ(AppLog::currentLogPath(), std::nullopt) << directory.toStdString();
        AppLog::info("nowhere");
        EXPECT_EQ(AppLog::pendingLineCount(), 0);
    }
    // The sink from the start must not receive these lines either: a failed opening does not fall
    // back to the previous file.
    runWriter();
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(AppLogTest, AFileSinkThatCannotFlushDiesAndStopsFileLogging) {
    // On Linux this device refuses written data with a "no space left" error. Buffered bytes meet
    // that error when they are flushed, which is the failure wanted here; systems without the
    // device skip the test.
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto sink = FileLogSink::open("/dev/full");
    ASSERT_TRUE(sink);
    AppLog::setSinkForTesting(std::move(sink), "/dev/full");
    AppLog::info("into a full disk");
    runWriter();
    EXPECT_EQ(AppLog::currentLogPath(), std::nullopt);
    AppLog::info("after");
    EXPECT_EQ(AppLog::pendingLineCount(), 0);
    EXPECT_EQ(m_time->pendingTimers(), 0);
}

TEST_F(AppLogTest, FileSinkCompletesItsFlushOnALaterTurn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto sink = FileLogSink::open(dir.filePath("app-x.log"));
    ASSERT_TRUE(sink);
    ASSERT_TRUE(sink->write("line\n"));
    bool done = false;
    // The callback writes to a local variable, which must live until the turn below has run it.
    sink->flush([&] { done = true; });
    EXPECT_FALSE(done);
    // The bytes are already in the file while the callback still waits. Its delay keeps the caller
    // from being called back in the middle of flush().
    EXPECT_EQ(readFile(dir.filePath("app-x.log")), "line\n");
    m_time->advance(0ms);
    EXPECT_TRUE(done);
}

// Uses no fixture and so no fake time; the deferred write has to come from the running event loop.
TEST(AppLogRealTimersTest, WritesThroughTheEventLoop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppLog::openDailyLogFile(dir.path());
    const std::optional<QString> path = AppLog::currentLogPath();
    ASSERT_TRUE(path);
    AppLog::info("one");
    AppLog::info("two");
    // Counts line feeds rather than waiting for a fixed time, and gives up after five seconds.
    waitUntil([&] { return readFile(*path).count('\n') >= 2; }, 5s);
    const QList<QByteArray> lines = readFile(*path).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" [I] one"));
    EXPECT_TRUE(lines[1].endsWith(" [I] two"));
    // No TearDown() does this here. It also makes the log give up the file before the directory is
    // deleted.
    AppLog::setSinkForTesting(nullptr, {});
}

// Runs the body with stderr sent to a file and answers what was printed.
template <typename Body>
QString captureStderr(Body body) {
    QTemporaryDir dir;
    const QString path = dir.filePath("stderr.txt");
    // Sends text that is still buffered to the real stderr, so it does not end up in the capture.
    std::fflush(stderr);
    // Keeps a second descriptor for the real stderr, which the redirection would otherwise close.
    // Working on descriptors also catches output that does not go through the C stream.
    const int saved = ::dup(STDERR_FILENO);
    FILE* capture = std::fopen(path.toLocal8Bit().constData(), "w");
    ::dup2(::fileno(capture), STDERR_FILENO);
    body();
    // The body's buffered text must reach the file before stderr is switched back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(capture);
    return QString::fromUtf8(readFile(path));
}

TEST_F(AppLogTest, ConsoleFramesEachEntryInABox90Wide) {
    // Forty words of five characters less the last space make 199. With the 26 characters of level
    // and time in front, that is 225, too long for one line of the box.
    const QString longMessage = QString("word ").repeated(40).trimmed();
    const QString printed = captureStderr([&] {
        AppLog::setConsoleEnabled(true);
        AppLog::warn("heartbeat failed: timeout", "TimeoutException");
        AppLog::debug(longMessage);
        AppLog::setConsoleEnabled(false);
        AppLog::info("not printed");
    });
    // With the corner in front, the line is 90 characters wide.
    const QString rule = QString(89, u'─');
    QStringList lines = printed.split('\n');
    // Checks that the output ends with a line feed and removes the empty item this leaves after
    // splitting.
    ASSERT_EQ(lines.takeLast(), QString());
    const QStringList expectedStart{
        u'┌' + rule, "│ W 2025-03-07T14:05:09.000 heartbeat failed: timeout", "│ error: TimeoutException", u'└' + rule,
        u'┌' + rule,
    };
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 5), expectedStart);
    EXPECT_EQ(lines.last(), u'└' + rule);
    // What remains without the first five lines and the closing rule is the wrapped message. Each
    // line has room for 88 characters beside its frame, so 225 characters broken at spaces take
    // three lines.
    const QStringList debugBody = lines.mid(5, lines.size() - 6);
    EXPECT_EQ(debugBody.size(), 3) << printed.toStdString();
    QString rejoined;
    for (const QString& line : debugBody) {
        EXPECT_LE(line.size(), 90);
        EXPECT_TRUE(line.startsWith("│ "));
        // Each break replaced one space, so joining with a single space must give back the message
        // unchanged.
        rejoined += (rejoined.isEmpty() ? "" : " ") + line.mid(2);
    }
    EXPECT_EQ(rejoined, "D 2025-03-07T14:05:09.000 " + longMessage);
    EXPECT_FALSE(printed.contains("not printed"));
}

}  // namespace
