#pragma once

#include "fake_answer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

// One request as the fake service received it.
struct FakeRequest {
    // The endpoint that received it ("https://127.0.0.2:41234").
    QString endpoint;
    QString method;
    QString path;
    QString query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QDateTime receivedAt;
    // Filled in by the envelope for a sealed request it opened.
    bool sealed = false;
    QString sessionId;
    FakeJson opened;
    QByteArray plaintext;
    // Set when the device signature was checked and matched.
    QString deviceId;
    bool signatureVerified = false;

    // The first header of that name (any case); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body as JSON; null when it is not JSON.
    FakeJson json() const;
    // The language its Accept-Language names (fakeLanguageOfHeader).
    FakeLanguage language() const { return fakeLanguageOfHeader(header("Accept-Language")); }
};
