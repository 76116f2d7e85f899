/*
 * Lays out one invite code as a tappable row of fixed height and wires its copy and share actions.
 * Everything is decided in the constructor from the code passed in, so a changed code needs a new
 * row. One test for blank text settles the tap action, the dash and both buttons together.
 */
#include "referral/ui/invite_code_row.h"

#include "account/ui/field_icon_button.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/ui/invite_clipboard.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_tile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const TextStyle kCodeStyle{15, 700, 1.25, {}};
const TextStyle kStatsStyle{12, 400, 1.3, {}};
const TextStyle kCodeAmountStyle{14, 700, 1.2, {}};
}  // namespace

InviteCodeRow::InviteCodeRow(const InviteCode& code, QWidget* parent) : TappableWidget(parent), m_code(code) {
    setObjectName(QStringLiteral("InviteCodeRow"));
    setFixedHeight(64);
    const QString text = code.code;
    // A code the service sent without its text has nothing to pass on.
    const bool hasCode = !text.trimmed().isEmpty();
    // The handlers capture their own copy of the text, so they do not depend on the caller's code
    // object.
    if (hasCode) setOnTap([text] { copyInviteCode(text); });

    auto* tile = new InviteTile(InviteIcons::qrCode, this);
    m_codeText = new PlainTextView(hasCode ? text : QStringLiteral("—"), kCodeStyle);
    m_codeText->setMaxLines(2);
    m_codeText->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_stats = new PlainTextView(
        appText(QStringLiteral("invite.code.inlineStats"), {{QStringLiteral("reg"), QString::number(code.regCount)},
                                                            {QStringLiteral("paid"), QString::number(code.paidCount)}}),
        kStatsStyle);
    m_stats->setMaxLines(1);
    m_stats->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // The stretches above and below keep the texts centred whether the code takes one line or two.
    texts->addStretch();
    texts->addWidget(m_codeText);
    texts->addWidget(m_stats);
    texts->addStretch();

    if (hasCode) {
        m_copy = new FieldIconButton(
            InviteIcons::copy, 18, [text] { copyInviteCode(text); },
            [] { return appText(QStringLiteral("invite.code.copy")); });
        // Capturing the row holds because the layout below makes the button its child, so the
        // button cannot outlive it.
        m_share = new FieldIconButton(
            InviteIcons::share, 18, [this, text] { copyInviteShareText(text, this); },
            [] { return appText(QStringLiteral("invite.code.share")); });
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 6, 0);
    layout->setSpacing(10);
    layout->addWidget(tile, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    // Zero or a negative sum leaves m_amount null, which amountText() passes on to its caller.
    if (code.commissionSum > 0) {
        m_amount = new AmountText("+" + formatMoney(code.commissionSum), kCodeAmountStyle, 1);
        m_amount->setColorRole([](const AppPalette& palette) { return palette.accent; });
        m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(m_amount, 0, Qt::AlignVCenter);
    }
    // Added after the amount so that the order reads amount, copy, share.
    if (hasCode) {
        layout->addWidget(m_copy, 0, Qt::AlignVCenter);
        layout->addWidget(m_share, 0, Qt::AlignVCenter);
    }
}

// Paints just the tap ink; the row has no background of its own, and its child widgets are drawn
// over the ink.
void InviteCodeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintInk(painter, AppPalette::of(this).brand);
}

#include "moc_invite_code_row.cpp"
