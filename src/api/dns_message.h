#pragma once

// The plain DNS wire form the resolver needs (RFC 1035): a one-question
// A query and the addresses of A records in a reply.

#include <QByteArray>
#include <QString>
#include <QStringList>

// ID (high byte first), flags 0x0100 (recursion desired), one question for
// the host's A records of class IN. Labels are the host's parts between
// points, each as its UTF-8 length and bytes; a final point is dropped.
// Throws ArgumentError for a name DNS cannot carry (an empty label, a
// label over 63 bytes, a name over 253 bytes).
QByteArray buildDnsQuery(quint16 id, const QString& host);

// Whether a datagram is a reply to the query with this ID: at least the
// 12-byte header, the same ID and the answer bit (QR) set.
bool isDnsReplyTo(const QByteArray& bytes, quint16 id);

// The addresses of the reply's A records (type 1 with 4 data bytes), in
// order, as dotted decimal texts. Nothing for a reply shorter than its
// header, of another ID or without answers. Names are skipped label by
// label, a compression pointer ends a name, and no step reads past the end.
QStringList parseDnsAnswers(const QByteArray& bytes, quint16 id);
