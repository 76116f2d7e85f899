/*
 * Converts between JSON objects and length-prefixed frames, with FrameReader keeping partial input
 * in m_buffer from one append to the next.
 */
#include "helper_frame.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

QByteArray HelperFrame::encode(const QJsonObject& message) {
    const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (payload.size() > kMaxPayloadSize) return {};
    QByteArray frame(kHeaderSize, '\0');
    // The length counts the payload alone: an empty object is the 2 bytes "{}", so its frame is 6
    // bytes long.
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

void FrameReader::append(const QByteArray& bytes) {
    if (!m_broken) m_buffer.append(bytes);
}

FrameReader::Result FrameReader::next(QJsonObject* message) {
    if (m_broken) return Result::malformed;
    if (m_buffer.size() < HelperFrame::kHeaderSize) return Result::needMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Refused before its payload arrives, so an announced giant costs nothing.
    if (length == 0 || length > HelperFrame::kMaxPayloadSize) {
        // Without a believable length there is no telling where the next frame starts, so the
        // reader never resumes.
        m_broken = true;
        m_buffer.clear();
        return Result::malformed;
    }
    // The header stays in the buffer and is read again on the next call.
    if (m_buffer.size() < HelperFrame::kHeaderSize + qsizetype(length)) return Result::needMore;
    const QByteArray payload = m_buffer.mid(HelperFrame::kHeaderSize, length);
    m_buffer.remove(0, HelperFrame::kHeaderSize + length);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_broken = true;
        m_buffer.clear();
        return Result::malformed;
    }
    *message = document.object();
    return Result::message;
}
