#pragma once

#include <QString>

#include <optional>

// The sign-up link of a share text: `base` (the site's website address,
// trimmed; none counts as empty) with its query parameter "code" set to
// `code`, every other parameter and value, the scheme, host, path and
// fragment unchanged. An existing "code" keeps its place and loses its
// other values; a new one goes last. An empty base or code, or a base that
// is no valid address, is answered as the base.
QString inviteShareUrl(const std::optional<QString>& base, const QString& code);

// "invite.code.shareText" with the app's share name, the code and `url`.
QString inviteShareText(const QString& code, const QString& url);
