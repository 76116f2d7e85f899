/*
 * Checks the fake log intake by itself, handing it requests without a client or a network. A table
 * of chunks, each breaking one rule of the wire form, must be refused with the right status and
 * code and leave no bundle. A correct chunk must then be accepted under an id that was refused
 * before, and a path outside the two known ones gets no answer at all. This keeps the controller
 * tests meaningful, since they rely on the intake to reject malformed chunks.
 */
#include "fake_debug_logs.h"
#include "fake_accounts.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {
// Takes the path as an argument because uploads and reports share one body form and differ in the
// "reason" member.
FakeRequest chunkRequest(const char* path, const FakeJson& body) {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(path);
    // No session is opened for this token in the test, yet the correct chunk gets 200, so the
    // results here do not depend on a sign-in.
    request.headers.append({QByteArray("Authorization"), QByteArray("sess_forged")});
    const std::string text = body.dump();
    // Copies the bytes, as text is gone once the function returns.
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    return request;
}

// Returns the SHA-256 digest of the bytes as lower-case hex, not the bytes themselves in hex.
std::string hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}
}  // namespace

TEST(FakeDebugLogsTest, ChunksThatBreakTheWireFormAreRefused) {
    FakeAccounts accounts;
    FakeDebugLogs intake(accounts);
    // One full chunk of 256 KiB. Chunks before the last must have this size, so the case with an
    // early digest uses it to be wrong in the digest alone.
    const QByteArray full(262'144, 'x');
    const std::string full64 = full.toBase64().toStdString();
    // Two plain bytes that are not real gzip data: the intake checks size, base64 and digest, not
    // whether the content can be unpacked.
    const std::string small64 = QByteArray("gz").toBase64().toStdString();
    struct Case {
        const char* name;
        const char* path;
        FakeJson body;
        int status;
        const char* code;
    };
    // Malformed chunks get 422. The last case is well formed and only out of order, so it gets
    // 409, the answer that makes the controller start over from chunk 0.
    const Case cases[] = {
        {"not an object", "/api/v1/app/debug-log/upload", FakeJson::array({1}), 422, "APP_VALIDATION_FAILED"},
        {"seq as text",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", "0"}, {"total", 1}, {"content", small64}, {"sha256", hex("gz")}},
         422,
         "APP_VALIDATION_FAILED"},
        {"seq past total",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 1}, {"total", 1}, {"content", small64}, {"sha256", hex("gz")}},
         422,
         "APP_VALIDATION_FAILED"},
        {"no digest on the last",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 0}, {"total", 1}, {"content", small64}},
         422,
         "APP_VALIDATION_FAILED"},
        {"digest on an earlier chunk",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 0}, {"total", 2}, {"content", full64}, {"sha256", hex(full)}},
         422,
         "APP_VALIDATION_FAILED"},
        {"upper-case digest",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"},
          {"seq", 0},
          {"total", 1},
          {"content", small64},
          {"sha256", QByteArray::fromStdString(hex("gz")).toUpper().toStdString()}},
         422,
         "APP_VALIDATION_FAILED"},
        {"short earlier chunk",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 0}, {"total", 2}, {"content", small64}},
         422,
         "APP_VALIDATION_FAILED"},
        {"not base64",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 0}, {"total", 1}, {"content", "g z!"}, {"sha256", hex("gz")}},
         422,
         "APP_VALIDATION_FAILED"},
        {"reason on an upload",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 0}, {"total", 1}, {"content", small64}, {"sha256", hex("gz")}, {"reason", "x"}},
         422,
         "APP_VALIDATION_FAILED"},
        {"report without reason",
         "/api/v1/app/debug-log/report",
         {{"req_id", "r"}, {"seq", 0}, {"total", 1}, {"content", small64}, {"sha256", hex("gz")}},
         422,
         "APP_VALIDATION_FAILED"},
        {"wrong digest",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "r"}, {"seq", 0}, {"total", 1}, {"content", small64}, {"sha256", hex("other")}},
         422,
         "APP_VALIDATION_FAILED"},
        {"chunk 1 before chunk 0",
         "/api/v1/app/debug-log/upload",
         {{"req_id", "late"}, {"seq", 1}, {"total", 2}, {"content", small64}, {"sha256", hex("gz")}},
         409,
         "SEQ_MISMATCH"},
    };
    for (const Case& c : cases) {
        const std::optional<FakeAnswer> answer = intake.answer(chunkRequest(c.path, c.body));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->errorCode, QString::fromLatin1(c.code)) << c.name;
    }
    EXPECT_TRUE(intake.bundles().isEmpty());

    // Uses the id "r" of the refused cases, which shows that a refusal does not block a later
    // correct upload with the same id.
    const FakeJson good{{"req_id", "r"}, {"seq", 0}, {"total", 1}, {"content", small64}, {"sha256", hex("gz")}};
    EXPECT_EQ(intake.answer(chunkRequest("/api/v1/app/debug-log/upload", good))->status, 200);
    ASSERT_EQ(intake.bundles().size(), 1);
    EXPECT_EQ(intake.bundles().first().gz, "gz");
    // No value means the path is not the intake's own, which differs from an error answer.
    EXPECT_FALSE(intake.answer(chunkRequest("/api/v1/app/debug-log/other", good)));
}
