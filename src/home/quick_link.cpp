/*
 * Turns configuration data into links that can be opened. quickLinksOf finds the item,
 * readQuickLinksValue brings it to a list and parseQuickLinks keeps the usable entries. Parsing
 * and opening share the one address check, isOpenableLinkUrl.
 */
#include "home/quick_link.h"

#include "platform/url_launcher.h"

#include <QUrl>

namespace {
// A member as text; absent, null and every other type give none.
std::optional<QString> textMember(const WireJson& item, const char* name) {
    const auto found = item.find(name);
    if (found == item.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}
}  // namespace

std::optional<WireJson> readQuickLinksValue(const WireJson& value) {
    if (value.is_array()) return value;
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // ends as none.
    WireJson decoded = WireJson::parse(value.get<std::string>(), nullptr, false);
    if (!decoded.is_array()) return std::nullopt;
    return decoded;
}

bool isOpenableLinkUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // "example.com/a" has no scheme, so it is relative and refused.
    if (!parsed.isValid() || parsed.isRelative()) return false;
    const QString scheme = parsed.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

QList<QuickLink> parseQuickLinks(const WireJson& value) {
    QList<QuickLink> links;
    if (!value.is_array()) return links;
    for (const WireJson& item : value) {
        if (!item.is_object()) continue;
        const QString url = textMember(item, "url").value_or(QString());
        // One bad entry is skipped alone; the rest keep their order.
        if (url.isEmpty() || !isOpenableLinkUrl(url)) continue;
        // A missing name or icon does not drop the link: the name becomes "" and the icon none.
        links.append(QuickLink{textMember(item, "name").value_or(QString()), url, textMember(item, "icon")});
    }
    return links;
}

QList<QuickLink> quickLinksOf(const WireJson& items) {
    if (!items.is_object()) return {};
    const auto found = items.find(kQuickLinksKey);
    if (found == items.end()) return {};
    const std::optional<WireJson> list = readQuickLinksValue(*found);
    return list ? parseQuickLinks(*list) : QList<QuickLink>();
}

void openQuickLink(const QuickLink& link) {
    // Checked again because a QuickLink can be filled in without parseQuickLinks.
    if (!isOpenableLinkUrl(link.url)) return;
    UrlLauncher::open(QUrl(link.url, QUrl::StrictMode));
}
