/*
 * Drives the diagnostics controller against a fake service and checks the two ways logs leave the
 * app: uploads requested by a server event and failure reports started by a trigger. The fixture
 * owns the whole stack, so a call on the controller can be followed through the HTTP requests, the
 * bundle the fake intake put together, the keys in storage and the log files left on disk. The
 * stack's clock is moved by hand, which lets waits of seconds or hours be tested at once. Most
 * tests drive a task to its end first and then read these traces; tests that start work without
 * waiting use a probe or waitFor.
 */
#include "api/api_exception.h"
#include "api/heartbeat_service.h"
#include "api/transport_error.h"
#include "bundle_test_files.h"
#include "referral/event_stack.h"
#include "support/fake_app_lifecycle.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {
// These keys repeat the controller's storage names, because the tests read its saved state
// directly and also plant values there before a call.
const QString kCaptureIdKey = QStringLiteral("log_capture.last_req_id");
const QString kUploadIdKey = QStringLiteral("log_upload.last_req_id");
const QString kUntilKey = QStringLiteral("core.log_capture_until");
const QString kAttemptsKey = QStringLiteral("log_report.last_attempt");

// The sections of a bundle text by name.
QHash<QString, QByteArray> sectionsOf(const QByteArray& text) {
    // Works on the unpacked text. A header line opens a section that runs to the next header or to
    // the end of the text. If a name comes twice, the later section replaces the earlier one.
    QHash<QString, QByteArray> sections;
    static const QRegularExpression header(QStringLiteral("^===== (.+) =====$"), QRegularExpression::MultilineOption);
    // Latin-1 turns each byte into one character, so match positions in the string are also byte
    // offsets in text. With UTF-8, binary log content would shift them.
    const QString whole = QString::fromLatin1(text);
    QRegularExpressionMatchIterator matches = header.globalMatch(whole);
    QList<QRegularExpressionMatch> found;
    while (matches.hasNext()) found.append(matches.next());
    for (qsizetype i = 0; i < found.size(); ++i) {
        // Drops the line break after the header and the one that closes the section. In "===== a
        // =====\nxy\n===== b =====\nz\n" the first header ends at 13 and the next starts at 17, so
        // start is 14, end is 16 and the section is "xy". A section that itself ends in a line
        // break, such as report_meta, keeps that one.
        const qsizetype start = found[i].capturedEnd() + 1;
        const qsizetype end = i + 1 < found.size() ? found[i + 1].capturedStart() - 1 : whole.size() - 1;
        sections.insert(found[i].captured(1), text.mid(start, end - start));
    }
    return sections;
}

// Base of the tests below. GoogleTest builds a new fixture for each test, so storage keys, bundles
// and event ids do not carry over from one test to the next.
class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A session has to exist before a report: signed out, the controller skips it, as one of
        // the tests below shows.
        m_stack.signIn();
        m_logs = *LogFiles::logsDirectory();
    }

    DiagnosticsController& controller() { return *m_stack.diagnostics; }
    FakeDebugLogs& intake() { return m_stack.envelope.service.debugLogs(); }
    const QList<FakeDebugLogs::Bundle>& bundles() { return intake().bundles(); }
    // Dereferences the unpacked result without a check, so it suits bundles made from real log
    // collections, not the random bytes that the chunk size test sends as gz.
    static QByteArray textOf(const FakeDebugLogs::Bundle& bundle) { return *FakeDebugLogs::gunzip(bundle.gz); }
    qint64 now() { return m_stack.envelope.time->epochSeconds(); }
    // Gives each event a new id, so two events with the same req_id still differ as events and a
    // repeat can be recognised by req_id alone. The default ts of 0 is used by the upload tests;
    // the capture test passes a real time because age matters there.
    ServerEvent eventOf(const char* type, FakeJson payload, qint64 ts = 0) {
        ServerEvent event;
        event.id = ++m_lastEventId;
        event.type = QString::fromLatin1(type);
        event.payload = std::move(payload);
        event.ts = ts;
        return event;
    }
    // Runs the request to its end, including the case where the controller gives up, so the caller
    // can check the outcome straight away.
    void upload(const QString& id) {
        m_stack.account.drive(
            controller().uploadOnRequest(eventOf("log_upload_request", {{"req_id", id.toStdString()}})));
    }
    // The default ring is an empty source, so such a report has no core log to ask for. The call
    // returns once the report is sent, skipped or failed.
    void report(const QString& trigger, std::optional<QString> reason = std::nullopt,
                FailureReportInterface::CoreLogSource ring = {}, ReportExtras extras = {}) {
        m_stack.account.drive(controller().runFailureReport(std::move(ring), std::move(extras), trigger,
                                                            std::move(reason), std::nullopt));
    }
    // Lists chunk numbers in the order they were sent, retries included. A restart therefore shows
    // up as a second 0 in the list.
    QList<qint64> seqsTo(const char* path) const {
        QList<qint64> seqs;
        for (const FakeJson& body : m_stack.bodiesTo(path)) seqs << body["seq"].get<qint64>();
        return seqs;
    }
    // A larger age makes an older file. The collection test relies on this to decide which log is
    // dropped first.
    QString writeLog(const QString& name, const QByteArray& bytes, qint64 age = 0) {
        return writeDatedFile(m_logs + "/" + name, bytes, age);
    }

    EventStack m_stack;
    QString m_logs;
    qint64 m_lastEventId = 0;
};
}  // namespace

// The steps run in order on one controller and build on each other's stored state, so moving one
// changes what the later ones mean.
TEST_F(DiagnosticsTest, CaptureRequestsOpenAndCloseTheWindowOnlyWithAFreshIdAndValidHours) {
    struct Step {
        const char* name;
        FakeJson payload;
        std::chrono::seconds age;
        // Counted from the time before the step. Since the clock stands still through the loop, a
        // window opened in one step is still "5 h from now" in the next ones.
        std::optional<qint64> untilFromNow;  // none: the window is closed (0), or untouched when not applied
        bool applied;
    };
    // The first six are refused without using up their id, which is why "c1" still works in the
    // seventh. Once applied, "c1" is spent, and its later request with 0 hours leaves the window
    // open. A request 25 hours old is ignored, but one stamped 25 hours ahead is taken and closes
    // the window.
    const Step steps[] = {
        {"169 hours", {{"req_id", "c1"}, {"hours", 169}}, 0s, std::nullopt, false},
        {"no hours", {{"req_id", "c1"}}, 0s, std::nullopt, false},
        {"negative hours", {{"req_id", "c1"}, {"hours", -1}}, 0s, std::nullopt, false},
        {"hours not a number", {{"req_id", "c1"}, {"hours", "many"}}, 0s, std::nullopt, false},
        {"no id", {{"hours", 3}}, 0s, std::nullopt, false},
        {"empty id", {{"req_id", ""}, {"hours", 3}}, 0s, std::nullopt, false},
        {"the same id with valid hours", {{"req_id", "c1"}, {"hours", 5}}, 0s, 5 * 3600, true},
        {"an id already handled", {{"req_id", "c1"}, {"hours", 0}}, 0s, 5 * 3600, false},
        {"25 hours old", {{"req_id", "c2"}, {"hours", 0}}, 25h, 5 * 3600, false},
        {"stamped ahead", {{"req_id", "c2"}, {"hours", 0}}, -25h, std::nullopt, true},
    };
    QString lastApplied;
    for (const Step& step : steps) {
        const qint64 before = now();
        // A positive age puts the event's ts in the past and a negative one in the future: -25h
        // gives now + 90000 seconds.
        m_stack.account.drive(
            controller().applyLogCapture(eventOf("log_capture_set", step.payload, now() - step.age.count())));
        m_stack.settle();
        if (step.applied) lastApplied = QString::fromStdString(step.payload["req_id"].get<std::string>());
        EXPECT_EQ(m_stack.storage.getString(kCaptureIdKey), lastApplied) << step.name;
        // Until a request is applied the key must be absent. Afterwards a closed window is a
        // stored 0, and the default of -1 tells that apart from a missing key.
        if (lastApplied.isEmpty())
            EXPECT_FALSE(m_stack.storage.contains(kUntilKey)) << step.name;
        else
            EXPECT_EQ(m_stack.storage.getInt(kUntilKey, -1), step.untilFromNow ? before + *step.untilFromNow : 0)
                << step.name;
    }
    EXPECT_EQ(m_stack.logged("[I] core log capture enabled for 5h (until ").size(), 1);
    EXPECT_EQ(m_stack.logged("[I] core log capture disabled by admin").size(), 1);
}

// Covers the wiring from polled events to the controller; the other request tests call the
// controller directly.
TEST_F(DiagnosticsTest, TheEventStreamHandsTheOperatorsRequestsToTheController) {
    m_stack.push("log_capture_set", {{"req_id", "cap-9"}, {"hours", 2}});
    m_stack.push("log_upload_request", {{"req_id", "up-9"}});
    m_stack.poll();
    // The bundle can be complete at the intake while the controller is still finishing, so the
    // wait also covers busy() before the stored upload id is read.
    ASSERT_TRUE(m_stack.waitFor([this] { return !bundles().isEmpty() && !controller().busy(); }));
    EXPECT_EQ(m_stack.storage.getString(kCaptureIdKey), "cap-9");
    EXPECT_GT(m_stack.storage.getInt(kUntilKey), now());
    EXPECT_EQ(bundles().first().requestId, "up-9");
    EXPECT_EQ(bundles().first().path, kUploadPath);
    EXPECT_EQ(m_stack.storage.getString(kUploadIdKey), "up-9");
}

// With no log files the bundle still holds one section header, so the server gets an answer to its
// request instead of silence.
TEST_F(DiagnosticsTest, NothingToCollectIsOneChunkOfTheNoLogsLine) {
    const LogBundle bundle = m_stack.account.drive(LogFiles::collect(QString()));
    EXPECT_TRUE(m_stack.account.drive(controller().uploadChunks(QStringLiteral("n1"), bundle)));
    const QList<FakeJson> chunks = m_stack.bodiesTo(kUploadPath);
    ASSERT_EQ(chunks.size(), 1);
    QStringList members;
    for (const auto& [key, value] : chunks.first().items()) members << QString::fromStdString(key);
    // Compares names and their order. An upload has no "reason" member; that belongs to reports.
    EXPECT_EQ(members, (QStringList{"req_id", "seq", "total", "content", "sha256"}));
    EXPECT_EQ(chunks.first()["seq"], 0);
    EXPECT_EQ(chunks.first()["total"], 1);
    EXPECT_EQ(chunks.first()["sha256"],
              QCryptographicHash::hash(bundle.gz, QCryptographicHash::Sha256).toHex().toStdString());
    ASSERT_EQ(bundles().size(), 1);
    EXPECT_EQ(textOf(bundles().first()), "===== no logs =====\n");
}

// The sizes sit on the edges: one full chunk, one byte more, exactly two full chunks without an
// empty third, and a small one. 262,145 bytes become chunks of 262,144 and 1, with the digest on
// seq 1.
TEST_F(DiagnosticsTest, ChunksAre256KiBOfTheGzWithTheDigestOnTheLast) {
    struct Case {
        qsizetype size;
        QList<qsizetype> chunks;
    };
    const Case cases[] = {{262'144, {262'144}}, {262'145, {262'144, 1}}, {524'288, {262'144, 262'144}}, {20, {20}}};
    int round = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("size-%1").arg(++round);
        // Random bytes are enough here, since chunking and the digest work on the gz as plain
        // bytes and nothing unpacks it.
        const LogBundle bundle{randomBytes(c.size, quint32(round)), {}};
        EXPECT_TRUE(m_stack.account.drive(controller().uploadChunks(id, bundle)));
        QList<qsizetype> sizes;
        for (const FakeJson& body : m_stack.bodiesTo(kUploadPath)) {
            // Requests of the earlier rounds are still recorded, so the chunks are picked by this
            // round's id.
            if (body["req_id"] != id.toStdString()) continue;
            sizes << QByteArray::fromBase64(QByteArray::fromStdString(body["content"].get<std::string>())).size();
            EXPECT_EQ(body["total"], c.chunks.size());
            EXPECT_EQ(body.contains("sha256"), body["seq"] == c.chunks.size() - 1);
        }
        EXPECT_EQ(sizes, c.chunks) << c.size;
        ASSERT_EQ(bundles().size(), round);
        EXPECT_EQ(bundles().last().gz, bundle.gz);
    }
}

// Random content hardly compresses, so the two large logs stay near 4.7 MB each after packing.
// Together they exceed the budget while one fits, and the older one has to go.
TEST_F(DiagnosticsTest, AFullBundleDropsTheOldestFileAndDeletesTheSentOnesButTheOpenLog) {
    AppLog::openDailyLogFile(m_logs);
    const std::optional<QString> open = AppLog::currentLogPath();
    ASSERT_TRUE(open);
    AppLog::info(QStringLiteral("a line of today"));
    const QString oldest = writeLog("app-20250301.log", randomBytes(4'700'000, 1), 300'000);
    const QString older = writeLog("app-20250302.log", randomBytes(4'700'000, 2), 200'000);
    upload(QStringLiteral("big-1"));

    ASSERT_EQ(bundles().size(), 1);
    const QHash<QString, QByteArray> sections = sectionsOf(textOf(bundles().first()));
    EXPECT_FALSE(sections.contains("app-20250301.log"));
    EXPECT_EQ(sections.value("app-20250302.log").size(), 4'700'000);
    EXPECT_TRUE(sections.contains(QFileInfo(*open).fileName()));
    EXPECT_LE(bundles().first().gz.size(), LogFiles::kFullBundleBudget);
    // Division rounded up: a gz of 4,700,000 bytes would give 4,962,143 / 262,144, which is 18
    // chunks, the last one partly filled.
    EXPECT_EQ(bundles().first().chunks, (bundles().first().gz.size() + 262'143) / 262'144);
    const QString meta = QString::fromUtf8(sections.value("report_meta"));
    EXPECT_TRUE(
        meta.startsWith("trigger: remote_request\napp: 1.4.2+142 macos_developer_id\n"
                        "platform: macos Debian GNU/Linux 12 (bookworm)\nts: "))
        << meta.toStdString();
    // Fixes the time format with milliseconds and makes req_id the last line, as an upload adds no
    // extra lines after it.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("\nts: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\nreq_id: big-1\n$"))
            .match(meta)
            .hasMatch())
        << meta.toStdString();

    // The three files show the deletion rule: a log goes away after it was sent, unless it is the
    // one still being written. The dropped log stays on disk, so its content is not lost.
    EXPECT_TRUE(QFile::exists(*open)) << "the log being written stays";
    EXPECT_FALSE(QFile::exists(older)) << "sent, so deleted";
    EXPECT_TRUE(QFile::exists(oldest)) << "not sent, so kept";
    EXPECT_EQ(m_stack.storage.getString(kUploadIdKey), "big-1");
    EXPECT_EQ(
        m_stack.logged("[I] log upload done (" + QString::number(bundles().first().gz.size()) + " bytes gz)").size(),
        1);
}

// 600,000 random bytes make three chunks, 0 to 2. After a first mismatch the upload starts over
// from chunk 0; a second one ends it without storing the id, so the same request can be handled
// later.
TEST_F(DiagnosticsTest, OneSeqMismatchRestartsFromZeroTwoEndTheRequestUntilItComesAgain) {
    writeLog("app-20250306.log", randomBytes(600'000, 3));
    // Chunk 1 is refused once, which gives 0, 1 and then the full run 0, 1, 2.
    intake().failChunk(1, 1);
    upload(QStringLiteral("seq-1"));
    EXPECT_EQ(seqsTo(kUploadPath), (QList<qint64>{0, 1, 0, 1, 2}));
    ASSERT_EQ(bundles().size(), 1);
    EXPECT_EQ(m_stack.storage.getString(kUploadIdKey), "seq-1");

    // The first upload deleted the file after sending it, so it is written again. Clearing the
    // requests keeps the first run out of the next sequence check.
    writeLog("app-20250306.log", randomBytes(600'000, 4));
    m_stack.envelope.service.clearRequests();
    intake().failChunk(1, 2);
    upload(QStringLiteral("seq-2"));
    EXPECT_EQ(seqsTo(kUploadPath), (QList<qint64>{0, 1, 0, 1}));
    EXPECT_EQ(bundles().size(), 1);
    EXPECT_EQ(m_stack.storage.getString(kUploadIdKey), "seq-1") << "not stored";
    // The one "done" line is from seq-1. Giving up after two mismatches writes neither a success
    // nor a failure line.
    EXPECT_EQ(m_stack.logged("log upload done").size(), 1);
    EXPECT_TRUE(m_stack.logged("log upload failed").isEmpty());
    EXPECT_TRUE(QFile::exists(m_logs + "/app-20250306.log")) << "nothing deleted";

    // Both planned refusals are used up by now, so this run goes through.
    upload(QStringLiteral("seq-2"));
    EXPECT_EQ(bundles().size(), 2) << "the same request id is taken again";
    EXPECT_EQ(m_stack.storage.getString(kUploadIdKey), "seq-2");
}

// The refusal is answered once with 422. Besides the warning, busy() must fall again, or later
// requests would be dropped; the id stays unstored because nothing arrived.
TEST_F(DiagnosticsTest, AnUploadFailureIsLoggedAndLeavesTheControllerFree) {
    m_stack.envelope.service.setAnswer(kUploadPath, FakeAnswer::error(422, "APP_VALIDATION_FAILED", "refused"), 1);
    upload(QStringLiteral("fail-1"));
    EXPECT_EQ(m_stack.logged("[W] log upload failed: ").size(), 1);
    EXPECT_FALSE(controller().busy());
    EXPECT_FALSE(m_stack.storage.contains(kUploadIdKey));
}

TEST_F(DiagnosticsTest, ASecondRequestDuringAnUploadIsDropped) {
    writeLog("app-20250306.log", randomBytes(600'000, 5));
    // The task runs as far as its first wait when it is created, so the controller is busy before
    // the second request is made. A probe is used because driving the first task to its end would
    // leave no overlap.
    TaskProbe<void> first(controller().uploadOnRequest(eventOf("log_upload_request", {{"req_id", "one"}})));
    EXPECT_TRUE(controller().busy());
    TaskProbe<void> second(controller().uploadOnRequest(eventOf("log_upload_request", {{"req_id", "two"}})));
    // Already done without the event loop running: the second call returns at once instead of
    // waiting for the first.
    EXPECT_TRUE(second.isDone());
    ASSERT_TRUE(m_stack.waitFor([&] { return first.isDone(); }));
    ASSERT_EQ(bundles().size(), 1);
    EXPECT_EQ(bundles().first().requestId, "one");
    EXPECT_EQ(m_stack.storage.getString(kUploadIdKey), "one");
    // Dropped, not queued.
    m_stack.settle();
    EXPECT_EQ(bundles().size(), 1);
}

// Plants the credentials in plain form, in base64, in a header line and in JSON, then searches the
// unpacked upload for each.
TEST_F(DiagnosticsTest, UploadedLogsCarryNeitherTheSessionTokenNorTheDeviceSecret) {
    const QByteArray token = m_stack.token.toUtf8();
    const QByteArray secret = m_stack.envelope.identity->identity()->secret.toUtf8();
    // An empty search text is found in any text, so the checks below would fail for the wrong
    // reason.
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(secret.isEmpty());
    writeLog("app-20250306.log", "token " + token + "\nsecret " + secret + "\nb64 " + token.toBase64() + " " +
                                     secret.toBase64() + "\nAuthorization: Bearer " + token + "\n" +
                                     R"({"password":"hunter2","auth_data":"x"})" + "\n");
    upload(QStringLiteral("clean-1"));
    ASSERT_EQ(bundles().size(), 1);
    const QByteArray text = textOf(bundles().first());
    // The base64 forms are searched without their padding, as that part is contained in both the
    // padded and the unpadded spelling.
    for (const QByteArray& leak : {token, secret, token.toBase64(QByteArray::OmitTrailingEquals),
                                   secret.toBase64(QByteArray::OmitTrailingEquals), QByteArray("hunter2")})
        EXPECT_FALSE(text.contains(leak)) << leak.toStdString();
    // The header name and the JSON keys stay readable and the whole value becomes stars, including
    // the word "Bearer".
    EXPECT_TRUE(text.contains("Authorization: ***\n"));
    EXPECT_TRUE(text.contains(R"({"password":"***","auth_data":"***"})"));
}

// Puts an app log, an archived core log and a live core log on disk. Only the app log may appear
// as a file; core output enters a report through the ring alone.
TEST_F(DiagnosticsTest, AReportCarriesTheHeaderTheCutReasonTheRingsTailAndNoCoreLogs) {
    writeLog("app-20250306.log", "app line\n");
    writeLog("core-1741350000000.log", "archived core\n");
    QFile live(m_stack.coreDir + "/core.log");
    ASSERT_TRUE(live.open(QIODevice::WriteOnly));
    live.write("live core\n");
    live.close();
    // 10,000 characters, of which the last 8,192 are all "b". If the cut were in the wrong place
    // or kept the start, an "a" would show up in the section.
    const QString ring = QString(1808, u'a') + QString(8192, u'b');
    report(QStringLiteral("tun_failure"), QString(500, u'r'),
           [ring]() -> QCoro::Task<std::optional<QString>> {
               // The text is passed as a parameter, so the coroutine holds its own copy. A
               // captured value would live in the lambda object, which may be gone before the
               // coroutine ends.
               return [](QString text) -> QCoro::Task<std::optional<QString>> { co_return text; }(ring);
           },
           {{"elapsed_ms", "1200"}, {"tunnel", "TunnelMode.tun"}});

    ASSERT_EQ(bundles().size(), 1);
    const FakeDebugLogs::Bundle& sent = bundles().first();
    EXPECT_EQ(sent.path, kReportPath);
    EXPECT_EQ(sent.reason, "tun_failure");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^auto-\\d{13}-[0-9a-f]{1,6}$")).match(sent.requestId).hasMatch())
        << sent.requestId.toStdString();
    for (const FakeJson& chunk : m_stack.bodiesTo(kReportPath)) EXPECT_EQ(chunk["reason"], "tun_failure");

    const QHash<QString, QByteArray> sections = sectionsOf(textOf(sent));
    EXPECT_EQ(QSet<QString>(sections.keyBegin(), sections.keyEnd()),
              (QSet<QString>{"app-20250306.log", "core_ring", "report_meta"}));
    EXPECT_EQ(sections.value("core_ring"), QByteArray(8192, 'b'));
    const QStringList meta = QString::fromUtf8(sections.value("report_meta")).split(u'\n');
    ASSERT_GE(meta.size(), 9);
    // The 500-character reason is cut to 200.
    EXPECT_EQ(meta.mid(0, 3), (QStringList{"trigger: tun_failure", "kind: -", "reason: " + QString(200, u'r')}));
    EXPECT_EQ(meta[3], "app: 1.4.2+142 macos_developer_id");
    EXPECT_EQ(meta[4], "platform: macos Debian GNU/Linux 12 (bookworm)");
    EXPECT_TRUE(meta[5].startsWith("ts: 2025-03-07T"));
    // Extras follow req_id in the order they were given. The empty last entry comes from splitting
    // after the final line break.
    EXPECT_EQ(meta.mid(6),
              (QStringList{"req_id: " + sent.requestId, "elapsed_ms: 1200", "tunnel: TunnelMode.tun", ""}));

    EXPECT_EQ(m_stack.logged("[I] failure log reported (" + QString::number(sent.gz.size()) + " bytes gz)").size(), 1);
    // The crash reporter gets the same id as the bundle, so a reported error can be matched to its
    // logs.
    EXPECT_EQ(m_stack.reporter.tags(), (QList<QPair<QString, QString>>{{"last_log_req_id", sent.requestId},
                                                                       {"last_log_trigger", "tun_failure"}}));
    EXPECT_TRUE(QFile::exists(m_logs + "/app-20250306.log")) << "a report deletes nothing";
}

// The source sleeps for 10 s on the test clock, and moving that clock by 3 s is enough for the
// report to go out without the section.
TEST_F(DiagnosticsTest, ACoreRingThatDoesNotAnswerInThreeSecondsIsLeftOut) {
    TaskProbe<void> reporting(controller().runFailureReport(
        []() -> QCoro::Task<std::optional<QString>> {
            co_await TimerService::instance().sleepFor(10s);
            co_return QStringLiteral("late ring");
        },
        {}, QStringLiteral("status_drop")));
    m_stack.envelope.time->advance(3s);
    ASSERT_TRUE(m_stack.waitFor([&] { return reporting.isDone(); }));
    ASSERT_EQ(bundles().size(), 1);
    EXPECT_FALSE(sectionsOf(textOf(bundles().first())).contains("core_ring"));
    // Moves past the end of the source's sleep, so its coroutine can finish instead of staying
    // suspended when the test ends.
    m_stack.envelope.time->advance(10s);
}

// The waits add up from step to step. Sends happen at minute 0 (failed), 31, 390 (the other
// trigger) and 392; the tries at 10 and 390 are held. A held try does not restart the wait:
// otherwise the one at 31, only 21 minutes after the last, would be held too.
TEST_F(DiagnosticsTest, ReportsOfATriggerWait30MinutesAfterAFailureAnd6HoursAfterASuccess) {
    struct Step {
        const char* name;
        std::chrono::minutes wait;
        const char* trigger;
        bool failing;
        bool reported;
    };
    const Step steps[] = {
        {"first, failing", 0min, "tun_failure", true, true},
        {"10 min after the failure", 10min, "tun_failure", false, false},
        {"31 min after the failure", 21min, "tun_failure", false, true},
        {"5 h 59 min after the success", 359min, "tun_failure", false, false},
        {"another trigger meanwhile", 0min, "status_drop", false, true},
        {"6 h 1 min after the success", 2min, "tun_failure", false, true},
    };
    int attempts = 0;
    for (const Step& step : steps) {
        m_stack.envelope.time->advance(step.wait);
        if (step.failing)
            m_stack.envelope.service.setAnswer(kReportPath, FakeAnswer::error(422, "APP_VALIDATION_FAILED", "no"), 1);
        const qsizetype before = m_stack.envelope.requestsTo(kReportPath).size();
        report(QString::fromLatin1(step.trigger));
        const bool sent = m_stack.envelope.requestsTo(kReportPath).size() > before;
        EXPECT_EQ(sent, step.reported) << step.name;
        if (sent) ++attempts;
        EXPECT_FALSE(controller().busy()) << step.name;
    }
    // Four attempts reached the service and one was refused, which leaves three bundles.
    EXPECT_EQ(bundles().size(), attempts - 1);
    EXPECT_EQ(m_stack.logged("[W] failure log report failed: ").size(), 1);
    const WireJson stored = parseWire(m_stack.storage.getString(kAttemptsKey).toUtf8());
    EXPECT_EQ(stored["tun_failure"]["ok"], true);
    // The clock has not moved since the last report, so its stored time equals the present. The
    // time is in milliseconds, unlike the capture window, which is kept in seconds.
    EXPECT_EQ(stored["tun_failure"]["ts"], m_stack.envelope.time->epochMs());
    EXPECT_EQ(stored["status_drop"]["ok"], true);
}

// The service took no bundle, yet the attempt is stored as ok, so the trigger gets the long wait.
TEST_F(DiagnosticsTest, ARateLimitedReportCountsAsSent) {
    intake().setRateLimited(true);
    report(QStringLiteral("core_crash"));
    EXPECT_TRUE(bundles().isEmpty());
    EXPECT_TRUE(m_stack.logged("failure log report failed").isEmpty());
    EXPECT_EQ(parseWire(m_stack.storage.getString(kAttemptsKey).toUtf8())["core_crash"]["ok"], true);
    intake().setRateLimited(false);
    // 31 minutes are past the wait of a failure but well inside that of a success, so the silence
    // that follows shows which one applies.
    m_stack.envelope.time->advance(31min);
    const qsizetype before = m_stack.envelope.requestsTo(kReportPath).size();
    report(QStringLiteral("core_crash"));
    EXPECT_EQ(m_stack.envelope.requestsTo(kReportPath).size(), before) << "the 6 h wait of a success";
}

// Covers broken JSON, a wrong top-level type and wrong types inside the entry. Such a value counts
// as no earlier attempt; the readable one at the end, a failure 29 minutes ago, holds its own
// trigger and no other.
TEST_F(DiagnosticsTest, StoredAttemptsThatCannotBeReadDoNotHoldReports) {
    const char* stored[] = {"not json", "[1,2]", R"({"tun_failure":{"ts":"soon","ok":true}})",
                            R"({"tun_failure":{"ts":1,"ok":"yes"}})", R"({"tun_failure":7})"};
    for (const char* text : stored) {
        m_stack.account.drive(m_stack.storage.write(kAttemptsKey, QString::fromLatin1(text)));
        EXPECT_TRUE(controller().mayReport(QStringLiteral("tun_failure"))) << text;
    }
    m_stack.account.drive(m_stack.storage.write(
        kAttemptsKey,
        QStringLiteral(R"({"tun_failure":{"ts":%1,"ok":false}})").arg(m_stack.envelope.time->epochMs() - 29 * 60'000)));
    EXPECT_FALSE(controller().mayReport(QStringLiteral("tun_failure")));
    EXPECT_TRUE(controller().mayReport(QStringLiteral("status_drop")));
}

// A skipped report stores no attempt, so the trigger has no wait to sit out after the next
// sign-in.
TEST_F(DiagnosticsTest, SignedOutAReportIsSkippedAndLogged) {
    m_stack.account.drive(m_stack.account.session->logout());
    report(QStringLiteral("exception"));
    EXPECT_TRUE(m_stack.envelope.requestsTo(kReportPath).isEmpty());
    EXPECT_EQ(m_stack.logged("[I] failure log skipped (not logged in): exception").size(), 1);
    EXPECT_FALSE(m_stack.storage.contains(kAttemptsKey));
}

// Builds a transport error around an API error, as a failed node list request would carry them.
// The report takes the kind from the outer one and the detail text from the inner one.
TEST_F(DiagnosticsTest, ANodeListFailureReportsItsKindStatusAndDetail) {
    ApiException::Fields fields;
    fields.message = QStringLiteral("bad gateway");
    fields.statusCode = 503;
    fields.details = QStringLiteral("upstream down");
    HttpResponse response;
    response.statusCode = 503;
    const TransportError error(HttpRequest{}, TransportErrorKind::badResponse,
                               QStringLiteral("bad answer from edge1.veskvpn.com"), response,
                               wrapError(ApiException(fields)));
    controller().reportNodeFetchFailure(std::make_exception_ptr(error));
    // The call hands back no task to drive, so the test waits for the bundle and for the
    // controller to become free.
    ASSERT_TRUE(m_stack.waitFor([this] { return !bundles().isEmpty() && !controller().busy(); }));
    const QString meta = QString::fromUtf8(sectionsOf(textOf(bundles().first())).value("report_meta"));
    EXPECT_TRUE(meta.startsWith("trigger: node_fetch_failed\nkind: -\nreason: TransportError(")) << meta.toStdString();
    EXPECT_FALSE(meta.contains("veskvpn.com")) << "the reason is a diagnostic text: host names masked";
    EXPECT_TRUE(meta.endsWith("\nerror_kind: TransportErrorKind.badResponse\nstatus: 503\ndetail: upstream down\n"))
        << meta.toStdString();
    EXPECT_EQ(bundles().first().reason, "node_fetch_failed");
}

// One second past the end counts as expired. The beat closes the window by storing 0, not by
// removing the key, and empties core.log without deleting the need for a wait: the test polls the
// file size after the beat.
TEST_F(DiagnosticsTest, TheHeartbeatEndsAnExpiredWindowAndEmptiesTheCoreLog) {
    Registered<AppLifecycle, FakeAppLifecycle> lifecycle;
    HeartbeatService heartbeat(*m_stack.envelope.identity);
    m_stack.account.drive(m_stack.storage.write(kUntilKey, now() - 1));
    const QString coreLog = m_stack.coreDir + "/core.log";
    QFile live(coreLog);
    ASSERT_TRUE(live.open(QIODevice::WriteOnly));
    live.write("captured lines\n");
    live.close();
    m_stack.account.drive(heartbeat.beat());
    ASSERT_TRUE(m_stack.waitFor([&] { return QFileInfo(coreLog).size() == 0; }));
    m_stack.settle();
    EXPECT_EQ(m_stack.storage.getInt(kUntilKey, -1), 0);
    EXPECT_EQ(m_stack.logged("[I] core log capture window expired").size(), 1);
}
