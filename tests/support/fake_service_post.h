#pragma once

// A request to the fake service as the client sends it from the signed-in
// demo account: a POST to the first endpoint with a JSON body.

#include "fake_request.h"
#include "fake_texts.h"

#include <QByteArray>
#include <QString>

#include <string>

inline FakeRequest signedInPost(const char* path, const FakeJson& body) {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.endpoint = QStringLiteral("https://127.0.0.2:41234");
    request.path = QString::fromLatin1(path);
    request.headers.append({QByteArray("Authorization"), QByteArray("sess_forged")});
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    return request;
}
