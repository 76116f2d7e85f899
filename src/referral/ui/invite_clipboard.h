#pragma once

#include <QString>

#include <optional>

class QWidget;

// Puts the bare code on the system clipboard and shows "invite.code.copied".
void copyInviteCode(const QString& code);
// Puts the share text (the code and its sign-up link from the site's
// website address) on the system clipboard; then, while `row` is still on
// screen, shows "invite.code.shareCopied". No system share sheet is used.
void copyInviteShareText(const QString& code, QWidget* row = nullptr);
// The site's website address; none without one or without the site
// configuration service.
std::optional<QString> inviteWebsiteUrl();
