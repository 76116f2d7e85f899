/*
 * Strips secrets from JSON and masks addresses in text. answerTextForMessage first copies the
 * answer with its secret members replaced, while they can still be found by name, then renders and
 * shortens it and passes it to redactForLog. That masks IPv4, IPv6 and host names in this order,
 * each pass working on the result of the one before through replaceMatches.
 */
#include "core/log_redaction.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <functional>
#include <string_view>

namespace {
// Replaces every match of `pattern` by what `replace` makes of it.
QString replaceMatches(const QString& text, const QRegularExpression& pattern,
                       const std::function<QString(const QRegularExpressionMatch&)>& replace) {
    // The text between matches is copied unchanged, with last marking the end of the previous
    // match; without a match the final append yields the whole text.
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += replace(match);
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

constexpr std::array<std::string_view, 4> kSecretMembers{"auth_data", "token", "management_token", "password"};

bool isSecretMember(const std::string& key) {
    for (const std::string_view secret : kSecretMembers)
        if (key == secret) return true;
    return false;
}

// Recurses through objects and arrays. A secret is replaced whole, even when it is an object; a
// null one stays null, so the text still shows that there was no value.
WireJson withoutSecrets(const WireJson& value) {
    if (value.is_object()) {
        WireJson copy = WireJson::object();
        for (const auto& [key, member] : value.items())
            copy[key] = isSecretMember(key) && !member.is_null() ? WireJson("***") : withoutSecrets(member);
        return copy;
    }
    if (value.is_array()) {
        WireJson copy = WireJson::array();
        for (const WireJson& element : value) copy.push_back(withoutSecrets(element));
        return copy;
    }
    return value;
}
}  // namespace

QString redactForLog(const QString& text) {
    static const QRegularExpression ipv4(R"(\b(\d{1,3})\.\d{1,3}\.\d{1,3}\.(\d{1,3})\b)");
    static const QRegularExpression ipv6(
        R"(\b(?:[0-9a-fA-F]{1,4}:){4,}[0-9a-fA-F:]+\b|\b[0-9a-fA-F]{1,4}:[0-9a-fA-F:]*::[0-9a-fA-F:]+)");
    static const QRegularExpression host(R"(\b[a-z0-9-]+(?:\.[a-z0-9-]+)+\b)");
    static const QRegularExpression digitsOnly("^[0-9]+$");

    QString result = replaceMatches(text, ipv4, [](const QRegularExpressionMatch& match) {
        return match.captured(1) + ".*.*." + match.captured(2);
    });
    // 2001:db8:0:0:0:0:0:1 becomes 2001:*:1, while a time such as 12:34:56 has too few groups to
    // match.
    result = replaceMatches(result, ipv6, [](const QRegularExpressionMatch& match) {
        const QStringList parts = match.captured(0).split(u':');
        return parts.first() + ":*:" + parts.last();
    });
    return replaceMatches(result, host, [](const QRegularExpressionMatch& match) {
        const QStringList labels = match.captured(0).split(u'.');
        // A last label of digits marks a number, so 3.14 stays as it is. Otherwise example.com
        // becomes ***.*** and api.example.com becomes api.***.
        if (digitsOnly.match(labels.last()).hasMatch()) return match.captured(0);
        if (labels.size() < 3) return QStringLiteral("***.***");
        return labels.first() + ".***";
    });
}

QString answerTextForMessage(const WireJson& answer) {
    const WireJson safe = withoutSecrets(answer);
    QString text = safe.is_string() ? safe.get<QString>() : toWireText(safe);
    // Cut before masking too, so a huge answer costs nothing to redact.
    if (text.size() > 4 * kAnswerTextLimit) text.truncate(4 * kAnswerTextLimit);
    text = redactForLog(text);
    // The final cut comes after masking, so it cannot split an address before the patterns see it.
    // The longest result is 201 characters, the ellipsis included.
    if (text.size() <= kAnswerTextLimit) return text;
    return text.left(kAnswerTextLimit) + QChar(0x2026);
}
