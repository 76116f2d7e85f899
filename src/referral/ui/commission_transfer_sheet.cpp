/*
 * Builds the form that moves commission into the balance and runs its submission. The confirm
 * button and the field's submitted signal both lead through submit() to runSubmit(), which parses
 * the text to whole cents, checks it, awaits the controller and closes the sheet on success.
 * Meanwhile the controller's signals keep the available amount and the button's progress current.
 * The controller is held weakly, so code that runs after construction tests it before use.
 */
#include "referral/ui/commission_transfer_sheet.h"

#include "core/amount_cents.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "referral/invite_controller.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_tile.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
const TextStyle kSheetSubtitleStyle{13, 400, 1.45, {}};
const TextStyle kLabelStyle{13, 500, 1.3, {}};
const TextStyle kAmountStyle{18, 700, 1.2, {}};

}  // namespace

CommissionTransferSheet::CommissionTransferSheet(InviteController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("CommissionTransferSheet"));
    auto* subtitle = new PlainTextView(appText(QStringLiteral("invite.transfer.subtitle")), kSheetSubtitleStyle);
    subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });

    auto* box = new InviteSurfaceBox(12);
    auto* label = new PlainTextView(appText(QStringLiteral("invite.transfer.available")), kLabelStyle, box);
    label->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_available = new AmountText(formatMoney(controller.stats().available()), kAmountStyle, 1, box);
    m_available->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_available->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(16, 14, 16, 14);
    boxLayout->setSpacing(12);
    boxLayout->addWidget(label, 1, Qt::AlignVCenter);
    boxLayout->addWidget(m_available, 0, Qt::AlignVCenter);

    auto* max = new LinkButton(appText(QStringLiteral("invite.transfer.max")), [this] { fillMax(); });
    AppTextField::Fields amount;
    amount.label = appText(QStringLiteral("invite.transfer.amount"));
    amount.hint = appText(QStringLiteral("invite.transfer.amount.hint"));
    amount.keyboardType = AppTextField::KeyboardType::number;
    amount.leadingIcon = InviteIcons::wallet;
    amount.trailing = max;
    m_amount = new AppTextField(amount);
    connect(m_amount, &AppTextField::textChanged, this, [this] {
        if (errorText()) setError(std::nullopt);
    });
    // This path does not pass through the confirm button, so the button's loading state cannot
    // hold back a second submission; the transferring() test in runSubmit() does.
    connect(m_amount, &AppTextField::submitted, this, [this] { fireAndForget(submit()); });

    m_confirm =
        new PrimaryButton(appText(QStringLiteral("invite.transfer.confirm")), [this] { fireAndForget(submit()); });
    m_confirm->setFullWidth(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    layout->addWidget(subtitle);
    layout->addWidget(box);
    layout->addWidget(m_amount);
    // Ends the form; the sheet keeps it in view under the fields as its action row.
    layout->addWidget(m_confirm);

    connect(&controller, &InviteController::statsChanged, this, [this] { followStats(); });
    connect(&controller, &InviteController::transferringChanged, this, [this] { followTransferring(); });
    // The signal reports later changes only; this call picks up a transfer that was already
    // running when the sheet was built.
    followTransferring();
}

std::optional<QString> CommissionTransferSheet::errorText() const {
    return m_amount->errorText();
}

void CommissionTransferSheet::setError(std::optional<QString> error) {
    m_amount->setErrorText(std::move(error));
}

void CommissionTransferSheet::followStats() {
    if (m_controller) m_available->setAmount(formatMoney(m_controller->stats().available()));
}

void CommissionTransferSheet::followTransferring() {
    m_confirm->setLoading(m_controller && m_controller->transferring());
}

void CommissionTransferSheet::fillMax() {
    if (!m_controller) return;
    // Writes the form that runSubmit() parses back: 12345 cents become "123.45". The whole amount
    // passes its check, since only more than the available commission is refused.
    m_amount->setText(centsToPlainAmount(m_controller->stats().available()));
    setError(std::nullopt);
}

QCoro::Task<> CommissionTransferSheet::submit() {
    return runSubmit(QPointer<CommissionTransferSheet>(this));
}

// Static, with a QPointer in place of this, because the sheet can be closed and deleted while the
// transfer is awaited. Up to the co_await the task runs straight from submit(), so self is still
// set there; after it self must be tested.
QCoro::Task<> CommissionTransferSheet::runSubmit(QPointer<CommissionTransferSheet> self) {
    if (!self->m_controller || self->m_controller->transferring()) co_return;
    self->m_amount->editor()->clearFocus();
    const std::optional<qint64> cents = parseAmountToCents(self->m_amount->text());
    if (!cents) {
        self->setError(appText(QStringLiteral("invite.transfer.invalid")));
        co_return;
    }
    // With 12345 cents available, "200" gives 20000 and is refused here, while "123.45" gives
    // exactly 12345 and goes on. The limit is read from the controller now, not from the text
    // drawn in the sheet.
    if (*cents > self->m_controller->stats().available()) {
        self->setError(appText(QStringLiteral("invite.transfer.exceed")));
        co_return;
    }
    self->setError(std::nullopt);
    QCoro::Task<bool> transferring = self->m_controller->transferToBalance(*cents);
    const bool done = co_await transferring;
    if (done && self) closeAppSheet(self, QVariant());
}

// The reference is used only before the first suspension, to build the content; from then on the
// sheet relies on its own QPointer.
QCoro::Task<> showCommissionTransferSheet(InviteController& controller) {
    auto* content = new CommissionTransferSheet(controller);
    QCoro::Task<std::optional<QVariant>> shown = showAppSheet<QVariant>(
        content, appText(QStringLiteral("invite.transfer.title")), true, content->confirmButton());
    co_await shown;
}

#include "moc_commission_transfer_sheet.cpp"
