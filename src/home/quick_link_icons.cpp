/*
 * Offers two sources for a link's icon: an image shipped with the app, looked up by the full host,
 * and a web address, made from the link's own icon or from the shortened host.
 */
#include "home/quick_link_icons.h"

#include "api/endpoint_overrides.h"

#include <QUrl>

const QList<std::pair<QString, QString>>& quickLinkAssetTable() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const QList<std::pair<QString, QString>> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"www.google.com", "google"},
            {"www.youtube.com", "youtube"},
            {"chat.openai.com", "chatgpt"},
            {"chatgpt.com", "chatgpt"},
            {"x.com", "x"},
            {"www.instagram.com", "instagram"},
            {"web.telegram.org", "telegram"},
            {"github.com", "github"},
            {"www.netflix.com", "netflix"},
            {"claude.ai", "claude"},
            {"web.whatsapp.com", "whatsapp"},
            {"discord.com", "discord"},
            {"www.reddit.com", "reddit"},
            {"open.spotify.com", "spotify"},
            {"www.facebook.com", "facebook"},
            {"www.notion.so", "notion"},
            {"drive.google.com", "google_drive"},
            {"www.wikipedia.org", "wikipedia"},
            {"medium.com", "medium"},
            {"store.steampowered.com", "steam"},
            {"www.twitch.tv", "twitch"},
        };
        QList<std::pair<QString, QString>> list;
        for (const auto& [host, site] : rows)
            list.append({QString::fromLatin1(host),
                         QStringLiteral("assets/images/quick_links/%1.png").arg(QLatin1String(site))});
        return list;
    }();
    return table;
}

std::optional<QString> quickLinkAssetFor(const QString& host) {
    for (const auto& [known, asset] : quickLinkAssetTable())
        if (known == host) return asset;
    return std::nullopt;
}

QString quickLinkHost(const QuickLink& link) {
    // The encoded form gives an international host in its ASCII spelling, which can go into the
    // favicon address as it is.
    return QUrl(link.url, QUrl::StrictMode).host(QUrl::FullyEncoded);
}

QString faviconDomainOf(const QString& host) {
    const QStringList labels = host.split(u'.');
    // "open.spotify.com" has three labels and becomes "spotify.com"; "github.com" stays whole, as
    // does an empty host.
    if (labels.size() <= 2) return host;
    return labels.mid(labels.size() - 2).join(u'.');
}

QString quickLinkIconUrl(const QuickLink& link) {
    // The link's own icon wins, and no favicon address is built then.
    if (link.icon) return *link.icon;
    return EndpointOverrides::current().faviconServiceUrl + faviconDomainOf(quickLinkHost(link)) +
           QStringLiteral("&sz=64");
}
