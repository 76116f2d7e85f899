/*
 * Feeds input to zlib's deflate and collects the output in one growing byte array. append() and
 * finish() both work through run(), which calls deflate until the given input is used up or the
 * stream has ended. Passing the output limit or finishing makes later calls do nothing.
 */
#include "support/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {
// Output grows in steps of this size.
constexpr qsizetype kOutputStep = 64 * 1024;
// zlib counts in 32-bit units; larger pieces go in several calls.
constexpr qsizetype kMaxInputPerCall = 1 << 30;
}  // namespace

// Held by pointer because zlib's internal state points back to its z_stream, which therefore must
// stay at one address. The zeroed members select zlib's default allocator.
struct GzipStream::State {
    z_stream stream{};
};

GzipStream::GzipStream(std::optional<qsizetype> outputLimit)
    : m_state(std::make_unique<State>()), m_limit(outputLimit) {
    if (deflateInit2(&m_state->stream, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
}

GzipStream::~GzipStream() {
    deflateEnd(&m_state->stream);
}

void GzipStream::append(QByteArrayView piece) {
    if (m_finished || m_overLimit) return;
    while (!piece.isEmpty() && !m_overLimit) {
        // A 3 GiB piece goes in as three calls of 1 GiB, each within avail_in's 32 bits. The
        // const_cast is needed only for the pointer type; deflate just reads the input.
        const qsizetype take = std::min(piece.size(), kMaxInputPerCall);
        m_state->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        m_state->stream.avail_in = static_cast<uInt>(take);
        run(Z_NO_FLUSH);
        piece = piece.sliced(take);
    }
}

void GzipStream::finish() {
    if (m_finished || m_overLimit) return;
    m_state->stream.next_in = nullptr;
    m_state->stream.avail_in = 0;
    run(Z_FINISH);
    m_finished = true;
}

void GzipStream::run(int flush) {
    z_stream& stream = m_state->stream;
    for (;;) {
        // Reserving at least double the size keeps the number of reallocations low as the output
        // grows.
        if (m_out.capacity() - m_out.size() < kOutputStep)
            m_out.reserve(std::max(m_out.size() * 2, m_out.size() + kOutputStep));
        const qsizetype before = m_out.size();
        m_out.resize(before + kOutputStep);
        stream.next_out = reinterpret_cast<Bytef*>(m_out.data() + before);
        stream.avail_out = static_cast<uInt>(kOutputStep);
        const int result = deflate(&stream, flush);
        // Cuts off what deflate left unused: with 65,000 of the 65,536 bytes still free, the
        // output grows by 536.
        m_out.resize(before + kOutputStep - static_cast<qsizetype>(stream.avail_out));
        // Output of exactly the limit still fits; one byte more stops the stream.
        if (m_limit && m_out.size() > *m_limit) {
            m_overLimit = true;
            return;
        }
        if (result == Z_STREAM_END) return;
        // Z_BUF_ERROR only means that no progress was possible, as when the last input was used up
        // just as the output filled. With Z_FINISH the loop goes on with fresh room until
        // Z_STREAM_END.
        if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
        // Without flushing, zlib is done with the piece once it took all of
        // it and left room in the output.
        if (flush == Z_NO_FLUSH && stream.avail_in == 0 && stream.avail_out > 0) return;
    }
}

QByteArray GzipStream::compress(QByteArrayView text) {
    GzipStream stream;
    stream.append(text);
    stream.finish();
    return stream.bytes();
}
