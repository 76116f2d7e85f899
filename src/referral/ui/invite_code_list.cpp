/*
 * Shows either the empty state or a box of rows, depending on whether the controller holds codes.
 * The constructor builds both widgets once; after that every codesChanged signal runs rebuild(),
 * which makes fresh rows, hands them to the box and flips which of the two is visible.
 */
#include "referral/ui/invite_code_list.h"

#include "core/app_translations.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "referral/invite_controller.h"
#include "referral/ui/invite_code_row.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_list_box.h"

#include <QVBoxLayout>

InviteCodeList::InviteCodeList(InviteController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("InviteCodeList"));
    m_box = new InviteListBox(kMaxHeight, {14, 14});
    m_empty = new IllustratedEmptyState(InviteIcons::giftCard, appText(QStringLiteral("invite.codes.empty.title")),
                                        appText(QStringLiteral("invite.codes.empty.subtitle")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_empty);
    layout->addWidget(m_box);
    connect(&controller, &InviteController::codesChanged, this, [this] { rebuild(); });
    rebuild();
}

void InviteCodeList::rebuild() {
    // The controller is held weakly, so if it goes first the last rows stay as they are.
    if (!m_controller) return;
    const QList<InviteCode>& codes = m_controller->codes();
    QList<QWidget*> rows;
    for (const InviteCode& code : codes) rows.append(new InviteCodeRow(code));
    m_box->setRows(rows);
    m_empty->setVisible(codes.isEmpty());
    m_box->setVisible(!codes.isEmpty());
}

#include "moc_invite_code_list.cpp"
