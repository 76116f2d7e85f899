#pragma once

#include <nlohmann/json.hpp>

#include <QByteArrayView>
#include <QString>

#include <array>

using FakeJson = nlohmann::ordered_json;

// The languages the service speaks, those of the client.
enum class FakeLanguage { zhCN, zhTW, enUS, jaJP, koKR };

// The language an Accept-Language value names: its ranges by weight (a
// missing weight is 1), the first the service speaks; zh with the Hant
// script or a region of Taiwan, Hong Kong or Macao is zh_TW, every other zh
// is zh_CN. English when it names none of the five (or there is none).
FakeLanguage fakeLanguageOfHeader(QByteArrayView acceptLanguage);

// A message the service sends, written in each of its languages. A "%1"
// stands for what arg() puts in.
class FakeText {
public:
    FakeText(const char* zhCN, const char* zhTW, const char* enUS, const char* jaJP, const char* koKR);

    const QString& in(FakeLanguage language) const { return m_texts[static_cast<std::size_t>(language)]; }
    const QString& english() const { return in(FakeLanguage::enUS); }
    // The same message with "%1" replaced by `value` in every language.
    FakeText arg(const QString& value) const;
    // The same with "%1" replaced by `first` and "%2" by `second`.
    FakeText arg(const QString& first, const QString& second) const;

    // Refusals of a request's form, shared by every path.
    static FakeText exactly(const QString& form);
    // `members` names what is missing in the other languages; `english` is
    // the whole English message.
    static FakeText required(const QString& members, const char* english);
    static FakeText noBody();
    static FakeText objectRequired();

private:
    FakeText() = default;
    std::array<QString, 5> m_texts;
};

// A text of the service's demo data, written in Chinese and English: a
// request in Traditional Chinese reads the Chinese, one in Japanese or
// Korean the English. It is kept as {"zh_CN": …, "en_US": …} in the data
// and turned into the request's text when the answer goes out (fakeSpeak).
FakeJson fakeDemoText(const char* zhCN, const char* enUS);
FakeJson fakeDemoText(const QString& zhCN, const QString& enUS);
// Whether `value` is such a text.
bool isFakeDemoText(const FakeJson& value);
// The text of `value` in `language` when it is a demo text; else `value`'s
// own text ("" when it is not a text).
std::string fakeDemoTextIn(const FakeJson& value, FakeLanguage language);
// Replaces every demo text in `value`, at any depth, by its text in
// `language`; true when it changed something.
bool fakeSpeak(FakeJson& value, FakeLanguage language);
