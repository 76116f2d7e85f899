/*
 * Lays out one earned commission as a fixed row of tile, time over code, and amount. All texts are
 * set once in the constructor from the detail passed in, and the row keeps no copy of it, so new
 * data means a new row. Unlike a code row it takes no taps.
 */
#include "referral/ui/invite_commission_row.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_tile.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
const TextStyle kTimeStyle{14, 600, 1.3, {}};
const TextStyle kViaStyle{12, 400, 1.3, {}};
const TextStyle kRowAmountStyle{15, 700, 1.2, {}};
}  // namespace

InviteCommissionRow::InviteCommissionRow(const InviteDetail& detail, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InviteCommissionRow"));
    setFixedHeight(64);
    auto* tile = new InviteTile(InviteIcons::payments, this);
    m_time = new PlainTextView(formatDateTimeOrDash(detail.createdAt), kTimeStyle);
    m_time->setMaxLines(1);
    m_time->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    // A missing code and an empty one are treated alike: both show the placeholder text in the
    // lighter weight. The text is not trimmed, so one made of spaces counts as a code.
    const bool hasCode = detail.inviteCode && !detail.inviteCode->isEmpty();
    const QString code = hasCode ? *detail.inviteCode : appText(QStringLiteral("invite.commissions.noCode"));
    m_via = new PlainTextView(appText(QStringLiteral("invite.commissions.via"), {{QStringLiteral("code"), code}}),
                              hasCode ? kViaStyle.withWeight(600) : kViaStyle);
    m_via->setMaxLines(1);
    m_via->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addStretch();
    texts->addWidget(m_time);
    texts->addWidget(m_via);
    texts->addStretch();
    // The amount is shown whatever its value, so a commission of zero still gets a plus sign and
    // the formatted zero.
    m_amount = new AmountText("+" + formatMoney(detail.getAmount), kRowAmountStyle, 1);
    m_amount->setColorRole([](const AppPalette& palette) { return palette.accent; });
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 16, 0);
    layout->setSpacing(10);
    layout->addWidget(tile, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addWidget(m_amount, 0, Qt::AlignVCenter);
}

#include "moc_invite_commission_row.cpp"
