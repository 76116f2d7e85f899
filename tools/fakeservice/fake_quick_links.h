#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// The quick links of the configuration bundle and the images behind them:
// about ten links in the bundle's form ({"url", "name", "icon"}): hosts of
// the client's own icon table, links with an icon this service serves
// ("/quick-link-icons/<name>.png", one of them missing), and hosts whose
// icon comes from the favicon service, which this service plays too
// ("/favicon?domain=<domain>&sz=64").
class FakeQuickLinks {
public:
    static constexpr char kIconPrefix[] = "/quick-link-icons/";
    static constexpr char kFaviconPath[] = "/favicon";

    // The links, their explicit icons on `base` ("https://127.0.0.2:41234").
    FakeJson links(const QString& base) const;
    // The answer of an icon or favicon path; none for any other path.
    std::optional<FakeAnswer> answer(const FakeRequest& request) const;

    // Domains the favicon service has no icon for (answered 404).
    QSet<QString> missingFavicons;

    // A size × size PNG: a rounded tile in a colour taken from `seed` with a
    // white ring, so each site gets an icon of its own.
    static QByteArray iconPng(const QString& seed, int size);
};
