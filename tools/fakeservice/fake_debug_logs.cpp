/*
 * Plays the receiving end of a chunked log upload. A request on one of two paths is checked for
 * its account, its JSON shape and its place in the sequence, then added to an unfinished bundle
 * held under path and request id. The last chunk closes the bundle, which is hashed, kept in a
 * list and, when a folder is set, written to disk. Unfinished bundles live between requests, and
 * an order failure drops them, so the sender has to start again at chunk 0.
 */
#include "fake_debug_logs.h"

#include "fake_accounts.h"
#include "fake_json_fields.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {
using FakeJsonFields::textOf;
using FakeJsonFields::wholeNumber;

FakeAnswer seqMismatch(FakeText message) {
    return FakeAnswer::error(409, "SEQ_MISMATCH", std::move(message));
}

// Standard base64 with padding, in its one canonical spelling.
std::optional<QByteArray> strictBase64(const QString& content) {
    const QByteArray encoded = content.toLatin1();
    // toLatin1 cannot represent characters outside Latin-1, so converting back and comparing
    // refuses text that was altered on the way.
    if (QString::fromLatin1(encoded) != content) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again catches spellings that decode but are not canonical: "QR==" and "QQ==" both
    // carry the byte 0x41, yet only "QQ==" comes back.
    if (!decoded || decoded.decoded.toBase64() != encoded) return std::nullopt;
    return decoded.decoded;
}

// Cuts the id to 64 characters and turns everything outside the listed set into an underscore, so
// "a/b" becomes "a_b" and cannot name another folder. Different ids may end up equal; the running
// number in writeFile keeps their files apart.
QString safeName(const QString& requestId) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = requestId.left(64);
    name.replace(unsafe, QStringLiteral("_"));
    return name;
}
}  // namespace

FakeDebugLogs::FakeDebugLogs(FakeAccounts& accounts) : m_accounts(accounts) {}

// A second call for the same chunk number replaces the count still left. The count belongs to the
// number alone, so chunks of any request id and either path use it up.
void FakeDebugLogs::failChunk(int seq, int times) {
    m_failing.insert(seq, times);
}

std::optional<FakeAnswer> FakeDebugLogs::answer(const FakeRequest& request) {
    if (request.path != QLatin1StringView(kUploadPath) && request.path != QLatin1StringView(kReportPath))
        return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    // A sealed request has its JSON in the decrypted part; its raw body is only the envelope.
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (!body.is_object()) return FakeAnswer::invalid(FakeText::objectRequired());
    return take(request.path, m_accounts.accountOfToken(token).email, body);
}

// All checks of the shape come first and return before m_partial is touched, so a malformed chunk
// leaves the unfinished bundle as it was.
FakeAnswer FakeDebugLogs::take(const QString& path, const QString& email, const FakeJson& body) {
    const bool report = path == QLatin1StringView(kReportPath);
    // The member "reason" counts as known only on the report path; on the upload path it is
    // refused like any other extra.
    for (const auto& [key, value] : body.items()) {
        const bool known = key == "req_id" || key == "seq" || key == "total" || key == "content" || key == "sha256" ||
                           (report && key == "reason");
        if (!known)
            return FakeAnswer::invalid(FakeText("多余的成员：%1", "多餘的成員：%1", "unexpected member %1",
                                                "想定外のメンバーです：%1", "예상하지 못한 항목입니다: %1")
                                           .arg(QString::fromStdString(key)));
    }
    const std::optional<QString> requestId = textOf(body, "req_id");
    const std::optional<qint64> seq = wholeNumber(body, "seq");
    const std::optional<qint64> total = wholeNumber(body, "total");
    const std::optional<QString> content = textOf(body, "content");
    if (!requestId || requestId->isEmpty() || !seq || !total || !content || *total < 1 || *seq < 0 || *seq >= *total)
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("req_id, seq (0 - total-1), total (1+), content"),
                               "req_id, seq (0 to total - 1), total (1 or more) and content are required"));
    const std::optional<QString> reason = textOf(body, "reason");
    if (report && (!reason || reason->isEmpty()))
        return FakeAnswer::invalid(FakeText::required(QStringLiteral("reason"), "a report needs its reason"));
    // Chunks count from 0, so with a total of 3 the last one is number 2.
    const bool last = *seq == *total - 1;
    const std::optional<QString> digest = textOf(body, "sha256");
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (last != body.contains("sha256") || (digest && !hex64.match(*digest).hasMatch()))
        return FakeAnswer::invalid(
            FakeText("只有最后一块携带 sha256（64 位小写十六进制）", "只有最後一塊攜帶 sha256（64 位小寫十六進位）",
                     "the last chunk, and only the last, carries sha256 as 64 lower-case hex digits",
                     "sha256（小文字 16 進数 64 桁）は最後のチャンクだけに付けます",
                     "sha256(소문자 16진수 64자)는 마지막 조각에만 넣습니다"));
    const std::optional<QByteArray> bytes = strictBase64(*content);
    // Every chunk but the last must be full, for example 600000 bytes travel as 262144, 262144 and
    // 75712.
    if (!bytes || bytes->isEmpty() || bytes->size() > kChunkBytes || (!last && bytes->size() != kChunkBytes))
        return FakeAnswer::invalid(
            FakeText("content 必须是 base64 编码的 262144 字节分块（最后一块 1 至 262144 字节）",
                     "content 必須是 base64 編碼的 262144 位元組分塊（最後一塊 1 至 262144 位元組）",
                     "content is one chunk of 262144 bytes (the last 1 to 262144) in base64",
                     "content は base64 の 262144 バイトのチャンク（最後は 1〜262144）です",
                     "content 는 base64 로 된 262144바이트 조각입니다 (마지막은 1~262144)"));

    // Being rate limited does not drop the unfinished bundle, so the same chunk can be sent again
    // once the switch is off.
    if (m_rateLimited)
        return FakeAnswer::error(429, "RATE_LIMITED",
                                 FakeText("调试日志上传过于频繁", "除錯日誌上傳過於頻繁", "too many debug logs",
                                          "デバッグログが多すぎます", "디버그 로그가 너무 많습니다"));
    // The path is part of the key, so an upload and a report with the same request id do not mix.
    const QString key = path + u'\n' + *requestId;
    if (auto failing = m_failing.find(int(*seq)); failing != m_failing.end() && failing.value() != 0) {
        // Only positive counts go down; a negative one stays and fails the chunk every time, and
        // zero means the failures are used up.
        if (failing.value() > 0) --failing.value();
        m_partial.remove(key);
        return seqMismatch(FakeText("分块 %1 顺序错误", "分塊 %1 順序錯誤", "chunk %1 out of order",
                                    "チャンク %1 の順序が違います", "조각 %1 의 순서가 틀렸습니다")
                               .arg(QString::number(*seq)));
    }
    // Chunk 0 always starts afresh and replaces whatever was collected under this key.
    if (*seq == 0) m_partial.insert(key, Partial{int(*total), 0, {}});
    auto partial = m_partial.find(key);
    // After chunk 0 of 3 only chunk 1 of 3 fits. Chunk 2, or a chunk 1 that claims another total,
    // drops the bundle.
    if (partial == m_partial.end() || partial->next != *seq || partial->total != *total) {
        m_partial.remove(key);
        return seqMismatch(FakeText("不应是分块 %1/%2", "不應是分塊 %1/%2", "expected another chunk than %1 of %2",
                                    "チャンク %1/%2 ではないはずです", "조각 %1/%2 이 아니어야 합니다")
                               .arg(QString::number(*seq), QString::number(*total)));
    }
    partial->bytes += *bytes;
    ++partial->next;
    if (!last) return FakeAnswer::ok(true);

    // The data is copied out before the erase, which invalidates the iterator. As the erase comes
    // before the digest check, a wrong digest also means sending all chunks again.
    Bundle bundle{path, *requestId, partial->bytes, reason, partial->total, email};
    m_partial.erase(partial);
    // The digest covers the joined bytes after base64 decoding, still gzip-compressed, not the log
    // text inside.
    const QString whole = QString::fromLatin1(QCryptographicHash::hash(bundle.gz, QCryptographicHash::Sha256).toHex());
    if (whole != *digest)
        return FakeAnswer::invalid(FakeText("sha256 与分块不符", "sha256 與分塊不符",
                                            "sha256 does not match the chunks", "sha256 がチャンクと一致しません",
                                            "sha256 이 조각과 일치하지 않습니다"));
    // Must run before the append, since the file's number is the list size plus one.
    writeFile(bundle);
    m_bundles.append(std::move(bundle));
    return FakeAnswer::ok(true);
}

// Writing is a side effect that cannot change the answer: on any failure the bundle is still kept
// in the list, only its file is not reported.
void FakeDebugLogs::writeFile(const Bundle& bundle) {
    if (m_directory.isEmpty()) return;
    QDir().mkpath(m_directory);
    const QString kind =
        bundle.path == QLatin1StringView(kReportPath) ? QStringLiteral("report") : QStringLiteral("upload");
    const QString file =
        QDir(m_directory)
            .filePath(
                QStringLiteral("%1-%2-%3.gz").arg(kind).arg(m_bundles.size() + 1).arg(safeName(bundle.requestId)));
    const QByteArray native = QFile::encodeName(file);
    // O_EXCL refuses a name that already exists, so a file from an earlier run is not overwritten.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    qsizetype written = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    while (written < bundle.gz.size()) {
        const ssize_t step = ::write(fd, bundle.gz.constData() + written, size_t(bundle.gz.size() - written));
        if (step <= 0) break;
        written += step;
    }
    ::close(fd);
    if (written == bundle.gz.size()) m_written.append(file);
}

std::optional<QByteArray> FakeDebugLogs::gunzip(const QByteArray& gz) {
    z_stream stream{};
    // In zlib's window argument 15 is the largest window, and adding 16 accepts a gzip header
    // only, not a zlib one.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    stream.avail_in = uInt(gz.size());
    QByteArray out;
    int result = Z_OK;
    char buffer[64 * 1024];
    // Input that ends too early makes inflate return something other than Z_OK once it can make no
    // progress, which ends the loop.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    // Leftover input counts as failure too, so bytes after the first gzip member are refused.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return out;
}
