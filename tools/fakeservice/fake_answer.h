#pragma once

#include "fake_texts.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

// One answer the fake service gives: a status and either raw bytes or the
// service's JSON form, built from the members a test sets ("message",
// "error_code", "errors", "data", "terminal"), plus extra headers and a delay.
// The service's own messages carry their every language, and its demo data
// its Chinese and English texts, until speak() picks the request's.
struct FakeAnswer {
    int status = 200;
    std::optional<QString> message{};
    // "message" in every language; the English stands in `message` until speak().
    std::optional<FakeText> text{};
    std::optional<QString> errorCode{};
    std::optional<FakeJson> errors{};
    std::optional<FakeJson> data{};
    std::optional<bool> terminal{};
    // Sent exactly as given instead of the JSON form.
    std::optional<QByteArray> rawBody{};
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers{};
    std::chrono::milliseconds delay{0};
    // The answer announces its whole length, sends half of its body and
    // closes the connection.
    bool cutOffHalfWay = false;

    static FakeAnswer ok(FakeJson data);
    static FakeAnswer error(int status, QString errorCode, QString message);
    static FakeAnswer error(int status, QString errorCode, FakeText message);
    static FakeAnswer raw(int status, QByteArray body, QByteArray contentType = "text/plain");
    // 422 "APP_VALIDATION_FAILED": the request's form is refused.
    static FakeAnswer invalid(FakeText message);
    // 200 with `body` as the whole JSON answer, for the answers whose members
    // sit beside "data" at the top level.
    static FakeAnswer json(const FakeJson& body);

    QByteArray body() const;
    // The message and the demo texts of the data (or of a raw JSON body) in `language`.
    void speak(FakeLanguage language);
};
