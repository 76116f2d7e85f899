#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class FakeAccounts;

// The service's debug-log intake: "/api/v1/app/debug-log/upload" (bundles
// the operator asked for) and "/api/v1/app/debug-log/report" (automatic
// failure reports), one base64 chunk of 256 KiB per request
// {"req_id", "seq", "total", "content", "sha256" on the last, "reason" on
// reports}. Chunks of a request id must come in order from 0 ("SEQ_MISMATCH"
// otherwise); the last one's digest must match the whole. Finished bundles
// are kept, and written to a folder when one is set. Switches: "SEQ_MISMATCH"
// on a chunk number (once or always), "RATE_LIMITED" on every chunk.
class FakeDebugLogs {
public:
    static constexpr char kUploadPath[] = "/api/v1/app/debug-log/upload";
    static constexpr char kReportPath[] = "/api/v1/app/debug-log/report";
    static constexpr qsizetype kChunkBytes = 262'144;

    struct Bundle {
        QString path;
        QString requestId;
        QByteArray gz;
        std::optional<QString> reason;
        int chunks = 0;
        QString email;
    };

    explicit FakeDebugLogs(FakeAccounts& accounts);

    // The answer of a debug-log path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    const QList<Bundle>& bundles() const { return m_bundles; }
    // Chunk `seq` answers "SEQ_MISMATCH" the next `times` times it comes
    // (every time when negative).
    void failChunk(int seq, int times = 1);
    void setRateLimited(bool limited) { m_rateLimited = limited; }
    // Finished bundles also go to files of mode 600 in this folder.
    void setBundleDirectory(const QString& directory) { m_directory = directory; }
    // The files written so far.
    const QStringList& writtenFiles() const { return m_written; }

    // The bytes a gzip stream holds; none when it is not a whole gzip stream.
    static std::optional<QByteArray> gunzip(const QByteArray& gz);

private:
    struct Partial {
        int total = 0;
        int next = 0;
        QByteArray bytes;
    };

    FakeAnswer take(const QString& path, const QString& email, const FakeJson& body);
    void writeFile(const Bundle& bundle);

    FakeAccounts& m_accounts;
    QHash<QString, Partial> m_partial;
    QHash<int, int> m_failing;
    bool m_rateLimited = false;
    QList<Bundle> m_bundles;
    QString m_directory;
    QStringList m_written;
};
