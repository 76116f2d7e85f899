/*
 * Builds the commission withdrawal form, keeps it in step with the balance and the minimum, and
 * sends the request. The constructor creates the widgets once and ends in rebuild(), which turns
 * the current amounts, the chosen method and the submitting flag into widget state; selectMethod()
 * and setSubmitting() change their field and call it again. Typing runs the lenient amount check,
 * submit() the strict one before it calls the ticket API. The sending coroutine holds the view
 * through a QPointer, because the view may be destroyed while it waits. openWithdrawSheet() shows
 * the view and turns the sheet's result into a bool.
 */
#include "referral/ui/withdraw_view.h"

#include "account/user_controller.h"
#include "api/site_config_service.h"
#include "core/amount_cents.h"
#include "core/app_format.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/decimal_amount_input_formatter.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/withdraw_method_option.h"
#include "referral/invite_controller.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_tile.h"
#include "referral/withdraw_form.h"
#include "support/ticket_api.h"
#include "support/tickets_service.h"

#include <QVBoxLayout>

#include <vector>

namespace {
const TextStyle kSubtitleStyle{13, 400, 1.45, {}};
const TextStyle kLabelStyle{13, 500, 1.3, {}};
const TextStyle kAvailableStyle{26, 700, 1.2, {}};
const TextStyle kLimitStyle{12, 400, 1.35, {}};
const TextStyle kHintStyle{12, 400, 1.45, {}};

// Its children in lines, left to right, wrapping at the width.
class WrapRow : public QWidget {
public:
    static constexpr int kSpacing = 8;

    using QWidget::QWidget;

    // Makes the enclosing QVBoxLayout ask heightForWidth(); otherwise the row would be sized from
    // sizeHint(), whose height is worked out for 320 pixels.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return QSize(320, arrange(320, false)); }
    QSize minimumSizeHint() const override { return QSize(0, arrange(std::max(1, width()), false)); }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    // One pass serves both measuring and placing, so the reported height and the real line breaks
    // agree. With width 200 and three 90 by 30 children, the second sits at x 98 and ends at 188;
    // the third would end at 286, so it goes to x 0, y 38, and the height is 68.
    int arrange(int width, bool place) const {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            // isHidden() and not !isVisible(): before the sheet is shown its children are not
            // visible yet, and the row would measure as empty.
            if (!widget || widget->isHidden()) continue;
            const QSize size = widget->sizeHint();
            // The x > 0 test keeps a child wider than the row at the start of its line instead of
            // leaving a gap above it; its width is then cut to the row's.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + kSpacing;
                line = 0;
            }
            if (place) widget->setGeometry(x, y, std::min(size.width(), width), size.height());
            x += size.width() + kSpacing;
            line = std::max(line, size.height());
        }
        return y + line;
    }
};

// Drops the bool so that the task fits the list of Task<> that runSubmit() hands to whenAll().
QCoro::Task<> refreshUser(UserController& user) {
    QCoro::Task<bool> refreshing = user.refresh();
    co_await refreshing;
}
}  // namespace

WithdrawView::WithdrawView(QList<WithdrawMethod> methods, qint64 availableCents, QWidget* parent)
    : QWidget(parent), m_methods(std::move(methods)), m_handedAvailable(availableCents) {
    setObjectName(QStringLiteral("WithdrawView"));
    // selectedMethod() reads m_methods.at(m_selected), with m_selected starting at 0, and
    // runSubmit() calls it without a check of its own.
    if (m_methods.isEmpty()) throw StateError("a withdrawal needs a payout method");
    auto* subtitle = new PlainTextView(appText(QStringLiteral("withdraw.subtitle")), kSubtitleStyle);
    subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });

    auto* panel = new InviteSurfaceBox(14);
    auto* availableLabel = new PlainTextView(appText(QStringLiteral("withdraw.available")), kLabelStyle, panel);
    availableLabel->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_availableText = new AmountText(QString(), kAvailableStyle, 2, panel);
    m_limit = new PlainTextView(QString(), kLimitStyle, panel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 14, 16, 14);
    panelLayout->setSpacing(4);
    panelLayout->addWidget(availableLabel);
    panelLayout->addWidget(m_availableText);
    panelLayout->addWidget(m_limit);

    auto* methodLabel = new PlainTextView(appText(QStringLiteral("withdraw.method.label")), kLabelStyle);
    methodLabel->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    auto* methodRow = new WrapRow;
    // Option i stands for m_methods[i]; rebuild() and the click handler both rely on the two lists
    // keeping the same order and length. Option 0 starts selected to match m_selected.
    for (qsizetype i = 0; i < m_methods.size(); ++i)
        m_options.append(new WithdrawMethodOption(
            m_methods[i].label, i == 0, [this, i] { selectMethod(i); }, methodRow));

    m_max = new LinkButton(appText(QStringLiteral("withdraw.amount.max")), [this] { fillMax(); });
    AppTextField::Fields amount;
    amount.label = appText(QStringLiteral("withdraw.amount.label"));
    amount.hint = appText(QStringLiteral("withdraw.amount.hint"));
    amount.keyboardType = AppTextField::KeyboardType::number;
    amount.leadingIcon = InviteIcons::wallet;
    amount.trailing = m_max;
    amount.formatters = {filteringInputFormatter(QRegularExpression(QStringLiteral("[0-9.]"))),
                         DecimalAmountInputFormatter()};
    // Errors come and go as the user types: the form below stays put.
    amount.reservesErrorLine = true;
    m_amount = new AppTextField(amount);
    connect(m_amount, &AppTextField::textChanged, this, [this] {
        // The error text is set only when it changes, so typing on with the same mistake does not
        // set the message again.
        const std::optional<QString> message = validateAmount(true);
        if (message != m_amount->errorText()) m_amount->setErrorText(message);
    });

    AppTextField::Fields account;
    account.label = appText(QStringLiteral("withdraw.account.label"));
    account.hint = appText(QStringLiteral("withdraw.account.hint"));
    account.leadingIcon = AppIcons::person;
    account.reservesErrorLine = true;
    m_account = new AppTextField(account);
    connect(m_account, &AppTextField::textChanged, this, [this] {
        // The account has no check while typing: its message comes from a submit, and the first
        // edit clears it.
        if (m_account->errorText()) m_account->setErrorText(std::nullopt);
    });

    auto* hint = new PlainTextView(appText(QStringLiteral("withdraw.hint")), kHintStyle);
    hint->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_submit = new PrimaryButton(appText(QStringLiteral("withdraw.submit")), {});
    m_submit->setFullWidth(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(14);
    layout->addWidget(subtitle);
    layout->addWidget(panel);
    layout->addWidget(methodLabel);
    layout->addWidget(methodRow);
    layout->addWidget(m_amount);
    layout->addWidget(m_account);
    layout->addWidget(hint);
    layout->addWidget(m_submit);
    // Has to stay last: rebuild() uses the widget pointers, which have no value until they are
    // assigned above.
    rebuild();
}

// Because the balance is read at each call, one refreshed while the form is open counts at the
// next check, but the labels follow only when rebuild() runs.
qint64 WithdrawView::available() const {
    if (const UserController* user = ServiceRegistry::instance().find<UserController>())
        if (user->userInfo()) return user->userInfo()->commissionBalance;
    return m_handedAvailable;
}

qint64 WithdrawView::minimum() const {
    if (const SiteConfigService* site = ServiceRegistry::instance().find<SiteConfigService>())
        return site->config().withdrawLimit;
    return SiteConfig::kDefaultWithdrawLimit;
}

void WithdrawView::rebuild() {
    // Taken once so that the whole form agrees in this pass, and captured by value because the
    // colour functions outlive the call. With a minimum of 5000, 4999 disables the form and 5000
    // does not.
    const bool below = belowMinimum();
    m_availableText->setAmount(formatMoney(available()));
    m_limit->setText(
        appText(QStringLiteral("withdraw.limit"), {{QStringLiteral("limit"), formatMoneyWithCurrency(minimum())}}));
    m_availableText->setColorRole(
        [below](const AppPalette& palette) { return below ? palette.error : palette.textPrimary; });
    m_limit->setColorRole([below](const AppPalette& palette) { return below ? palette.error : palette.textSecondary; });
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        m_options[i]->setSelected(m_methods[i].value == selectedMethod().value);
        m_options[i]->setOptionEnabled(!below);
    }
    m_amount->setFieldEnabled(!below);
    m_account->setFieldEnabled(!below);
    m_max->setOnTap(below ? std::function<void()>() : std::function<void()>([this] { fillMax(); }));
    m_submit->setLoading(m_submitting);
    // The handler is taken away while a request runs; runSubmit() tests the same conditions again
    // for callers that do not come through the button.
    m_submit->setOnTap(below || m_submitting ? std::function<void()>()
                                             : std::function<void()>([this] { fireAndForget(submit()); }));
}

std::optional<QString> WithdrawView::validateAmount(bool lenient) const {
    return validateWithdrawAmount(m_amount->text(), lenient, available(), minimum());
}

void WithdrawView::fillMax() {
    m_amount->setText(centsToPlainAmount(available()));
    // Clearing after setText() gives it the last word over a message the textChanged check may
    // have set.
    m_amount->setErrorText(std::nullopt);
}

void WithdrawView::selectMethod(qsizetype index) {
    // Keeps m_selected a valid index for selectedMethod(), and the choice fixed while the form is
    // read-only.
    if (index < 0 || index >= m_methods.size() || belowMinimum()) return;
    m_selected = index;
    rebuild();
}

void WithdrawView::setSubmitting(bool submitting) {
    m_submitting = submitting;
    rebuild();
}

// The coroutine is static and takes a QPointer: a member coroutine would keep a bare this, which
// dangles if the view is destroyed during a wait.
QCoro::Task<> WithdrawView::submit() {
    return runSubmit(QPointer<WithdrawView>(this));
}

QCoro::Task<> WithdrawView::runSubmit(QPointer<WithdrawView> self) {
    // QCoro tasks start at once and submit() passes a live view, so self needs no test before the
    // first co_await.
    if (self->m_submitting || self->belowMinimum()) co_return;
    if (QWidget* focused = self->focusWidget()) focused->clearFocus();
    const std::optional<QString> amountError = self->validateAmount(false);
    const QString account = self->m_account->text().trimmed();
    const std::optional<QString> accountError =
        account.isEmpty() ? std::optional<QString>(appText(QStringLiteral("withdraw.account.required"))) : std::nullopt;
    // Both fields are checked before returning, so both messages show together, and a field that
    // is now right loses its old one. rebuild() also picks up a balance or minimum that changed
    // since the last drawing.
    if (amountError || accountError) {
        self->m_amount->setErrorText(amountError);
        self->m_account->setErrorText(accountError);
        self->rebuild();
        co_return;
    }
    self->m_amount->setErrorText(std::nullopt);
    self->m_account->setErrorText(std::nullopt);
    // Set before the first wait, so that a second submit returns early. The account, cents and
    // method are locals of the coroutine and stay valid even if the view goes.
    self->setSubmitting(true);
    const qint64 cents = parseAmountToCents(self->m_amount->text()).value_or(0);
    const QString method = self->selectedMethod().value;
    try {
        TicketApi* api = ServiceRegistry::instance().find<TicketApi>();
        // Thrown inside the try block, so a missing API ends like a failed request: the form is
        // enabled again and a toast is shown.
        if (!api) throw StateError("TicketApi is not registered");
        QCoro::Task<bool> sending = api->withdraw(method, account, cents);
        co_await sending;
    } catch (...) {
        if (self) {
            self->setSubmitting(false);
            showErrorToast(std::current_exception());
        }
        co_return;
    }
    // No test of self here: the request has gone out, so the data is refreshed even if the view is
    // gone. A service that is not registered is skipped.
    std::vector<QCoro::Task<>> refreshes;
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (UserController* user = registry.find<UserController>()) refreshes.push_back(refreshUser(*user));
    if (TicketsService* tickets = registry.find<TicketsService>()) refreshes.push_back(tickets->refresh());
    if (InviteController* invite = registry.find<InviteController>()) refreshes.push_back(invite->refresh());
    QCoro::Task<> refreshing = whenAll(std::move(refreshes));
    co_await refreshing;
    if (!self) co_return;
    closeAppSheet(self, true);
    AppToast::success(appText(QStringLiteral("withdraw.done")));
}

QCoro::Task<bool> openWithdrawSheet(qint64 availableCents) {
    const SiteConfigService* site = ServiceRegistry::instance().find<SiteConfigService>();
    const SiteConfig config = site ? site->config() : SiteConfig();
    // The test for an empty list also keeps the WithdrawView constructor from throwing.
    if (config.withdrawClose || config.withdrawMethods.isEmpty()) {
        AppToast::error(appText(QStringLiteral("withdraw.unavailable")));
        co_return false;
    }
    auto* content = new WithdrawView(config.withdrawMethods, availableCents);
    QCoro::Task<std::optional<bool>> shown =
        showAppSheet<bool>(content, appText(QStringLiteral("withdraw.title")), true, content->submitButton());
    const std::optional<bool> sent = co_await shown;
    // A sheet that closes without a value counts as not sent; runSubmit() closes it with true.
    co_return sent.value_or(false);
}

#include "moc_withdraw_view.cpp"
