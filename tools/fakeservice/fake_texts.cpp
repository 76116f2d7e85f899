/*
 * Picks the language of an answer from the request's Accept-Language value and keeps the wording
 * for it. Fixed messages are FakeText values with five strings, indexed by FakeLanguage and filled
 * in by arg(). Demo data stays bilingual inside the JSON as a two-member object, and fakeSpeak()
 * walks an answer and puts one string in the place of each such object. The functions share no
 * changing state, so they can be called in any order.
 */
#include "fake_texts.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {
constexpr char kChineseKey[] = "zh_CN";
constexpr char kEnglishKey[] = "en_US";

// Case is ignored and both "-" and "_" separate subtags, so "en-GB" and "EN_us" both give enUS. An
// empty tag, "*" or another language gives nullopt, which lets the caller go on to its next range.
std::optional<FakeLanguage> languageOfTag(const QString& tag) {
    const QStringList subtags = tag.toLower().split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    if (subtags.isEmpty()) return std::nullopt;
    const QString& primary = subtags.first();
    if (primary == u"zh") {
        // The first subtag that decides wins: "zh-Hans-HK" stops at hans and gives zhCN, while
        // "zh-HK" gives zhTW.
        for (const QString& subtag : subtags.mid(1)) {
            if (subtag == u"hant" || subtag == u"tw" || subtag == u"hk" || subtag == u"mo") return FakeLanguage::zhTW;
            if (subtag == u"hans") return FakeLanguage::zhCN;
        }
        return FakeLanguage::zhCN;
    }
    if (primary == u"en") return FakeLanguage::enUS;
    if (primary == u"ja") return FakeLanguage::jaJP;
    if (primary == u"ko") return FakeLanguage::koKR;
    return std::nullopt;
}
}  // namespace

// For "fr, ja;q=0.8, en;q=0.9" the order by weight is fr, en, ja; fr is not spoken here, so the
// result is enUS.
FakeLanguage fakeLanguageOfHeader(QByteArrayView acceptLanguage) {
    struct Range {
        QString tag;
        double weight;
    };
    QList<Range> ranges;
    for (const QString& part : QString::fromLatin1(acceptLanguage).split(u',', Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(u';');
        Range range{pieces.first().trimmed(), 1.0};
        for (const QString& parameter : pieces.mid(1)) {
            const QString trimmed = parameter.trimmed();
            if (!trimmed.startsWith(u"q=", Qt::CaseInsensitive)) continue;
            bool ok = false;
            const double weight = trimmed.mid(2).toDouble(&ok);
            // A weight that is not a number counts as 0, and the check below drops ranges of
            // weight 0, which in this header means "not acceptable".
            range.weight = ok ? weight : 0.0;
        }
        if (range.weight > 0 && !range.tag.isEmpty()) ranges.append(range);
    }
    // The sort has to be stable: ranges of equal weight keep the header's order, so "ko, ja" gives
    // Korean.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.weight > b.weight; });
    for (const Range& range : ranges)
        if (const std::optional<FakeLanguage> language = languageOfTag(range.tag)) return *language;
    return FakeLanguage::enUS;
}

FakeText::FakeText(const char* zhCN, const char* zhTW, const char* enUS, const char* jaJP, const char* koKR)
    : m_texts{QString::fromUtf8(zhCN), QString::fromUtf8(zhTW), QString::fromUtf8(enUS), QString::fromUtf8(jaJP),
              QString::fromUtf8(koKR)} {}

FakeText FakeText::arg(const QString& value) const {
    FakeText filled;
    // replace() changes the string it is called on, so each text is copied first and this message
    // stays usable as a template.
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        filled.m_texts[i] = QString(m_texts[i]).replace(QStringLiteral("%1"), value);
    return filled;
}

FakeText FakeText::arg(const QString& first, const QString& second) const {
    FakeText filled;
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        filled.m_texts[i] =
            QString(m_texts[i]).replace(QStringLiteral("%1"), first).replace(QStringLiteral("%2"), second);
    return filled;
}

FakeText FakeText::exactly(const QString& form) {
    return FakeText("请求内容必须恰好是 %1", "請求內容必須恰好是 %1", "exactly %1 is required",
                    "リクエストの内容は %1 である必要があります", "요청 내용은 정확히 %1 이어야 합니다")
        .arg(form);
}

FakeText FakeText::required(const QString& members, const char* english) {
    FakeText text =
        FakeText("缺少必填内容：%1", "缺少必填內容：%1", "", "必須の項目があります：%1", "필수 항목이 없습니다: %1")
            .arg(members);
    // The English text goes in after arg(), so it is kept word for word. The index works because
    // FakeLanguage lists the languages in the order of the constructor's parameters; the two
    // orders must change together.
    text.m_texts[static_cast<std::size_t>(FakeLanguage::enUS)] = QString::fromUtf8(english);
    return text;
}

FakeText FakeText::noBody() {
    return FakeText("此请求不接受请求内容", "此請求不接受請求內容", "this request takes no body",
                    "このリクエストには内容を付けられません", "이 요청에는 내용을 넣을 수 없습니다");
}

FakeText FakeText::objectRequired() {
    return FakeText("请求内容必须是 JSON 对象", "請求內容必須是 JSON 物件", "a JSON object is required",
                    "リクエストの内容は JSON オブジェクトである必要があります", "요청 내용은 JSON 객체여야 합니다");
}

// Builds exactly the shape that isFakeDemoText() looks for; a third member would stop the text
// from being recognised.
FakeJson fakeDemoText(const char* zhCN, const char* enUS) {
    FakeJson text = FakeJson::object();
    text[kChineseKey] = zhCN;
    text[kEnglishKey] = enUS;
    return text;
}

FakeJson fakeDemoText(const QString& zhCN, const QString& enUS) {
    // The UTF-8 buffers live until the end of this statement, long enough for the other overload
    // to copy them into JSON strings.
    return fakeDemoText(zhCN.toUtf8().constData(), enUS.toUtf8().constData());
}

bool isFakeDemoText(const FakeJson& value) {
    return value.is_object() && value.size() == 2 && value.contains(kChineseKey) && value.contains(kEnglishKey) &&
           value[kChineseKey].is_string() && value[kEnglishKey].is_string();
}

std::string fakeDemoTextIn(const FakeJson& value, FakeLanguage language) {
    if (isFakeDemoText(value)) {
        const bool chinese = language == FakeLanguage::zhCN || language == FakeLanguage::zhTW;
        return value[chinese ? kChineseKey : kEnglishKey].get<std::string>();
    }
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool fakeSpeak(FakeJson& value, FakeLanguage language) {
    if (isFakeDemoText(value)) {
        // fakeDemoTextIn() returns its own copy of the string, so the object it was read from can
        // be overwritten here. This case comes before the walk below because a demo text is itself
        // an object.
        value = fakeDemoTextIn(value, language);
        return true;
    }
    bool changed = false;
    // The recursive call stands left of the ||, so it runs for the later members too once
    // something has changed; the other way round they would keep both languages.
    if (value.is_object() || value.is_array())
        for (FakeJson& member : value) changed = fakeSpeak(member, language) || changed;
    return changed;
}
