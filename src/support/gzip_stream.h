#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

// A gzip (RFC 1952) compressor fed piece by piece: zlib's deflate at level 6,
// memory level 8, the default strategy and a 32 KiB window. The output does
// not depend on how the input is cut into pieces, so a bundle can be
// compressed section by section without joining its text first. With an
// output limit it stops as soon as the compressed bytes pass it, which is
// all a "does it fit" question needs. Plain C++ and zlib: usable off the
// event loop.
class GzipStream {
public:
    static constexpr int kLevel = 6;
    static constexpr int kMemoryLevel = 8;
    // 15 window bits, plus 16 for the gzip wrapper.
    static constexpr int kWindowBits = 15 + 16;
    // The gzip header (10 bytes) and trailer (CRC-32 and length, 8 bytes).
    static constexpr qsizetype kFrameBytes = 18;

    // No limit when none.
    explicit GzipStream(std::optional<qsizetype> outputLimit = std::nullopt);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Compresses the next piece; nothing once over the limit.
    void append(QByteArrayView piece);
    // Ends the stream; the bytes are final afterwards.
    void finish();

    // The output passed the limit; the bytes are then incomplete.
    bool overLimit() const { return m_overLimit; }
    // The compressed bytes so far (all of them after finish()).
    const QByteArray& bytes() const { return m_out; }
    qsizetype size() const { return m_out.size(); }

    // The whole gzip of `text` in one call.
    static QByteArray compress(QByteArrayView text);

private:
    void run(int flush);

    struct State;
    std::unique_ptr<State> m_state;
    std::optional<qsizetype> m_limit;
    QByteArray m_out;
    bool m_overLimit = false;
    bool m_finished = false;
};
