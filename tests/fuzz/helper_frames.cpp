/*
 * Feeds a byte stream to a FrameReader piece by piece and drains it after each piece, until it
 * needs more bytes or reports a malformed frame. readFramesChecked does this for the whole stream
 * and for the cut one, compares the outcomes, then tries the first header alone on a fresh reader.
 */
#include "helper_frames.h"

#include "fuzz_support.h"
#include "helper_frame.h"

#include <algorithm>

FrameStream readFrames(const QByteArray& stream, QList<qsizetype> cuts) {
    std::sort(cuts.begin(), cuts.end());
    cuts.append(stream.size());
    FrameStream result;
    FrameReader reader;
    qsizetype fed = 0;
    for (const qsizetype cut : cuts) {
        // Sorted cuts and the clamp keep each piece inside the stream and in order. With 10 bytes
        // and cuts 4, 4 and 25 the pieces are 0-4, an empty one, 4-10 and a final empty one.
        const qsizetype end = std::clamp<qsizetype>(cut, fed, stream.size());
        reader.append(stream.mid(fed, end - fed));
        fed = end;
        for (;;) {
            QJsonObject message;
            const FrameReader::Result next = reader.next(&message);
            if (next == FrameReader::Result::needMore) break;
            if (next == FrameReader::Result::malformed) {
                // Messages read before the bad frame stay in the result, so the comparison covers
                // them too.
                result.malformed = true;
                // A broken reader stays broken, whatever follows.
                reader.append(QByteArray(HelperFrame::kHeaderSize, '\0') + stream);
                FUZZ_CHECK(reader.next(&message) == FrameReader::Result::malformed, "a broken reader recovered");
                return result;
            }
            result.messages.append(message);
        }
    }
    QJsonObject message;
    FUZZ_CHECK(reader.next(&message) == FrameReader::Result::needMore, "a reader gave more without more bytes");
    return result;
}

FrameStream readFramesChecked(const QByteArray& stream, const QList<qsizetype>& cuts) {
    const FrameStream whole = readFrames(stream, {});
    const FrameStream pieces = readFrames(stream, cuts);
    FUZZ_CHECK(whole.messages == pieces.messages && whole.malformed == pieces.malformed,
               "the messages depend on how the bytes arrived");
    // A header announcing more than the cap is refused before its payload.
    if (stream.size() >= HelperFrame::kHeaderSize) {
        // The length is big-endian: bytes 0, 0, 1, 2 give 258. The quint8 casts keep bytes from
        // 0x80 up from being sign-extended.
        const quint32 length = (quint32(quint8(stream[0])) << 24) | (quint32(quint8(stream[1])) << 16) |
                               (quint32(quint8(stream[2])) << 8) | quint32(quint8(stream[3]));
        if (length == 0 || length > quint32(HelperFrame::kMaxPayloadSize)) {
            FrameReader reader;
            reader.append(stream.left(HelperFrame::kHeaderSize));
            QJsonObject message;
            FUZZ_CHECK(reader.next(&message) == FrameReader::Result::malformed,
                       "an announced length of 0 or above the cap waited for its payload");
        }
    }
    return whole;
}
