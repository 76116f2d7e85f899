#pragma once

#include <QByteArray>
#include <QJsonObject>

// Messages between the helper and its clients travel as frames: a 4-byte
// big-endian length, then that many bytes of one UTF-8 JSON object.
class HelperFrame {
public:
    static constexpr qsizetype kHeaderSize = 4;
    static constexpr qsizetype kMaxPayloadSize = 64 * 1024;

    // The frame of one message; empty when the message exceeds the cap.
    static QByteArray encode(const QJsonObject& message);
};

// Cuts a byte stream into messages. A length of 0 or above the cap, or a
// payload that is not one JSON object in valid UTF-8, is malformed: the
// reader stays broken and the connection is to be closed.
class FrameReader {
public:
    enum class Result { needMore, message, malformed };

    void append(const QByteArray& bytes);
    // The next complete message, if there is one.
    Result next(QJsonObject* message);

private:
    QByteArray m_buffer;
    bool m_broken = false;
};
