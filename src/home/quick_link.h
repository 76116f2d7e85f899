#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QString>

#include <optional>

// One shortcut of the home screen's quick links: a web site the service
// configures, opened in the user's browser.
struct QuickLink {
    // "" when the configuration gives none.
    QString name;
    // Never empty: an absolute http or https address with a host.
    QString url;
    // An explicit image address for the icon, or none.
    std::optional<QString> icon;

    bool operator==(const QuickLink&) const = default;
};

// The bundle item that holds the links.
inline constexpr char kQuickLinksKey[] = "app.connection.quick_links";

// A list is used as it is; a non-empty text is decoded as JSON and kept when
// it is a list; none for everything else.
std::optional<WireJson> readQuickLinksValue(const WireJson& value);
// The links of a list in its order: items that are not objects, or whose
// "url" is not an absolute http or https address with a host, are skipped.
// A member that is not a text counts as absent. Anything but a list gives none.
QList<QuickLink> parseQuickLinks(const WireJson& value);
// The links of the configuration bundle's items (a JSON object).
QList<QuickLink> quickLinksOf(const WireJson& items);
// Whether `url` may be opened or shown as a link: absolute, http or https,
// with a host.
bool isOpenableLinkUrl(const QString& url);
// Opens the link's address in the browser; the launcher's answer is not
// looked at. An address that is not openable is never handed on.
void openQuickLink(const QuickLink& link);
