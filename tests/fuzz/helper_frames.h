#pragma once

// The helper's frame reader run over a byte stream, for the targets of the
// helper's messages: the same stream fed whole or in pieces must give the
// same messages.

#include <QByteArray>
#include <QJsonObject>
#include <QList>

struct FrameStream {
    QList<QJsonObject> messages;
    bool malformed = false;
};

// The messages of `stream` as one FrameReader cuts them, fed in pieces that
// end at `cuts` (offsets into the stream, in any order), then the rest.
FrameStream readFrames(const QByteArray& stream, QList<qsizetype> cuts);

// readFrames of `stream` whole and in the given pieces; a difference breaks
// the invariant that the reader does not depend on how the bytes arrive.
FrameStream readFramesChecked(const QByteArray& stream, const QList<qsizetype>& cuts);
