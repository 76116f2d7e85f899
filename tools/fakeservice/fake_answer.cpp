/*
 * Builds the fake service's answers and turns them into bytes. The factories fill a FakeAnswer,
 * speak() then settles its texts in one language, and body() serialises what is set. speak() has
 * to come before body(), which writes message and data as they stand.
 */
#include "fake_answer.h"

FakeAnswer FakeAnswer::ok(FakeJson data) {
    FakeAnswer answer;
    answer.data = std::move(data);
    return answer;
}

FakeAnswer FakeAnswer::error(int status, QString errorCode, QString message) {
    FakeAnswer answer;
    answer.status = status;
    answer.errorCode = std::move(errorCode);
    answer.message = std::move(message);
    return answer;
}

FakeAnswer FakeAnswer::error(int status, QString errorCode, FakeText message) {
    // The English is read first because the next line moves `message` away.
    FakeAnswer answer = error(status, std::move(errorCode), message.english());
    answer.text = std::move(message);
    return answer;
}

FakeAnswer FakeAnswer::raw(int status, QByteArray body, QByteArray contentType) {
    FakeAnswer answer;
    answer.status = status;
    answer.rawBody = std::move(body);
    answer.contentType = std::move(contentType);
    return answer;
}

FakeAnswer FakeAnswer::invalid(FakeText message) {
    return error(422, QStringLiteral("APP_VALIDATION_FAILED"), std::move(message));
}

FakeAnswer FakeAnswer::json(const FakeJson& body) {
    const std::string text = body.dump();
    return raw(200, QByteArray(text.data(), qsizetype(text.size())), "application/json");
}

QByteArray FakeAnswer::body() const {
    // Raw bytes win over the members; below, a member left unset is absent from the JSON rather
    // than null.
    if (rawBody) return *rawBody;
    FakeJson json = FakeJson::object();
    if (message) json["message"] = message->toStdString();
    if (errorCode) json["error_code"] = errorCode->toStdString();
    if (errors) json["errors"] = *errors;
    if (data) json["data"] = *data;
    if (terminal) json["terminal"] = *terminal;
    const std::string text = json.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void FakeAnswer::speak(FakeLanguage language) {
    if (text) message = text->in(language);
    if (data) fakeSpeak(*data, language);
    if (errors) fakeSpeak(*errors, language);
    if (!rawBody || !contentType.startsWith("application/json")) return;
    // Parsing without exceptions leaves a malformed body as it is. The bytes are replaced only
    // when fakeSpeak answers true, as a new dump could change their spacing.
    FakeJson parsed = FakeJson::parse(rawBody->begin(), rawBody->end(), nullptr, false);
    if (parsed.is_discarded() || !fakeSpeak(parsed, language)) return;
    const std::string spoken = parsed.dump();
    rawBody = QByteArray(spoken.data(), static_cast<qsizetype>(spoken.size()));
}
