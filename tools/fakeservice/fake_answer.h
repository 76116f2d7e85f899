#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

using FakeJson = nlohmann::ordered_json;

// One answer the fake service gives: a status and either raw bytes or the
// service's JSON form, built from the members a test sets ("message",
// "error_code", "errors", "data", "terminal"), plus extra headers and a delay.
struct FakeAnswer {
    int status = 200;
    std::optional<QString> message{};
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
    static FakeAnswer raw(int status, QByteArray body, QByteArray contentType = "text/plain");

    QByteArray body() const;
};
