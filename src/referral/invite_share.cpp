/*
 * Builds the sign-up link for an invite code and the translated text that carries it.
 */
#include "referral/invite_share.h"

#include "core/app_translations.h"

#include <QUrl>
#include <QUrlQuery>

QString inviteShareUrl(const std::optional<QString>& base, const QString& code) {
    const QString trimmed = base.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || code.isEmpty()) return trimmed;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return trimmed;
    // The query below is read and written in encoded form, so the code must be encoded too: "a&b"
    // becomes "a%26b" instead of starting a second parameter.
    const QString encodedCode = QString::fromLatin1(QUrl::toPercentEncoding(code));
    QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyEncoded);
    QList<std::pair<QString, QString>> rebuilt;
    bool placed = false;
    for (const auto& [key, value] : items) {
        // With the new code N, "code=A&x=1&code=B" becomes "code=N&x=1": the first "code" is
        // replaced where it stands and later ones are dropped.
        if (key != u"code") {
            rebuilt.append({key, value});
        } else if (!placed) {
            rebuilt.append({key, encodedCode});
            placed = true;
        }
    }
    if (!placed) rebuilt.append({QStringLiteral("code"), encodedCode});
    QUrlQuery query;
    query.setQueryItems(rebuilt);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString inviteShareText(const QString& code, const QString& url) {
    return appText(QStringLiteral("invite.code.shareText"),
                   {{QStringLiteral("app"), appText(QStringLiteral("brand.shareName"))},
                    {QStringLiteral("code"), code},
                    {QStringLiteral("url"), url}});
}
