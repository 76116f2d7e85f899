/*
 * Joins the URL as text and lets QUrl parse it; the path and query texts are both cut from that
 * same result, so they agree with it.
 */
#include "api/http_request.h"

#include <QUrlQuery>

QUrl HttpRequest::uri() const {
    QString text;
    if (path.startsWith(u"http:") || path.startsWith(u"https:") || baseUrl.isEmpty()) {
        text = path;
    } else {
        text = baseUrl;
        if (text.endsWith(u'/')) text.chop(1);
        if (!path.isEmpty() && !path.startsWith(u'/')) text += u'/';
        text += path;
    }
    QUrl url(text);
    if (!queryParameters.isEmpty()) {
        // Starting from the URL's own query keeps parameters written in the path: "/a?x=1" plus
        // y=2 gives "x=1&y=2".
        QUrlQuery query(url);
        for (const auto& [name, value] : queryParameters) query.addQueryItem(name, value);
        url.setQuery(query);
    }
    return url;
}

QString HttpRequest::requestPath() const {
    const QUrl url = uri();
    QString text = url.path(QUrl::FullyEncoded);
    if (url.hasQuery()) text += u'?' + url.query(QUrl::FullyEncoded);
    return text;
}

QString HttpRequest::queryText() const {
    return uri().query(QUrl::FullyEncoded);
}

bool HttpRequest::extraFlag(const char* name) const {
    const auto found = extras.find(name);
    return found != extras.end() && found->is_boolean() && found->get<bool>();
}
