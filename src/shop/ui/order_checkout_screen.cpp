/*
 * Shows one order's checkout page and takes it from payment to its final state. The controller's
 * signals lead to sync or rebuild, which choose one of four bodies from the controller's state and
 * swap it into a stacked layout. A tap on the pay bar or on cancel starts a static coroutine
 * holding a QPointer to the screen, since the page can go away while a request, sheet or dialog is
 * awaited. Status 1 or 3 closes the controller and passes the order to the payment watcher once,
 * whose completion signal then changes the terminal view's texts.
 */
#include "shop/ui/order_checkout_screen.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/qr_code_view.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/web_link.h"
#include "core/ui/paint/progress_ring.h"
#include "platform/url_launcher.h"
#include "shop/checkout_controller.h"
#include "shop/order_checkout_facts.h"
#include "shop/order_list_controller.h"
#include "shop/order_payment_watcher.h"
#include "shop/order_routes.h"
#include "shop/order_texts.h"
#include "shop/shop_repository.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/order_checkout_body.h"
#include "shop/ui/shop_icons.h"

#include <QEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// Order statuses as the controller reports them. Only kPending gets the payment form; any other
// value leads to the terminal view.
constexpr qint64 kPending = 0;
constexpr qint64 kProvisioning = 1;
constexpr qint64 kCanceled = 2;
constexpr qint64 kCompleted = 3;
constexpr AppIcon kCancelIcon{0xe5c9};
constexpr AppIcon kInfoIcon{0xe88e};

// The text is looked up at the moment of the call, so a widget built from it keeps that language
// until it is built again; changeEvent relies on a rebuild for this reason.
QString screenText(const char* key) {
    return appText(QString::fromLatin1(key));
}

// Provisioning counts as paid: the money has arrived though the order is not finished. The
// terminal view uses this to choose the paid mark and to leave out the detail button.
bool isPaid(qint64 status) {
    return status == kProvisioning || status == kCompleted;
}

// A missing order, JSON that is not an object and an empty object all count as nothing to show, so
// buildPending gets an object with at least one field.
bool isUsableOrder(const std::optional<WireJson>& order) {
    return order && order->is_object() && !order->empty();
}

// The paid mark: a faint full ring, a spinning ring in the brand colour and a check.
class PaidMark final : public QWidget {
public:
    static constexpr int kSize = 72;

    // `spinning`: the ring turns while the order is still being provisioned.
    explicit PaidMark(bool spinning, QWidget* parent = nullptr)
        : QWidget(parent), m_ring(new ProgressRing(kSize, 4, this)) {
        // The size must be fixed before the ring is placed, because no layout manages the ring and
        // its geometry is copied from rect() once.
        setFixedSize(kSize, kSize);
        m_ring->followBrandColor();
        m_ring->setGeometry(rect());
        m_ring->setVisible(spinning);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette& palette = AppPalette::of(this);
        painter.setPen(QPen(withOpacity(palette.brand, 0.15), 4));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width: the ellipse runs from 2 to 70, and the 4 wide stroke
        // then covers 0 to 72 without being clipped at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        AppIcons::paint(painter, QRectF(rect()), AppIcons::check, 34, palette.brand);
    }

private:
    // Child widget owned through its Qt parent. It is drawn over what paintEvent paints; while it
    // is hidden the faint ring and the check remain.
    ProgressRing* m_ring;
};

// A large icon of the terminal view in a palette colour.
class LargeIcon final : public QWidget {
public:
    LargeIcon(AppIcon icon, PlainTextView::ColorRole role, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon), m_role(std::move(role)) {
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The role is resolved on each paint, so the next repaint after a palette change uses the
        // new colour.
        AppIcons::paint(painter, QRectF(rect()), m_icon, 64, m_role(AppPalette::of(this)));
    }

private:
    AppIcon m_icon;
    PlainTextView::ColorRole m_role;
};

// Fails the cancel dialog's action unless the service said yes, so the
// dialog stays open with an error toast and nothing is marked cancelled.
QCoro::Task<> cancelOrFail(QString tradeNo, QPointer<CheckoutController> controller) {
    ShopRepository* repository = ServiceRegistry::instance().find<ShopRepository>();
    if (!repository) throw StateError("ShopRepository is not registered");
    QCoro::Task<bool> cancelling = repository->cancelOrder(tradeNo);
    // A refusal is turned into an exception because the dialog recognises failure by a throw, not
    // by a returned value.
    if (!co_await cancelling) throw StateError("order/cancel was not accepted");
    // The controller may have been destroyed while the request ran. The cancellation at the
    // service still stands then, and only the local mark is skipped.
    if (controller) controller->markCanceled();
}
}  // namespace

// ---------------------------------------------------------------- QR sheet

PaymentQrSheet::PaymentQrSheet(const QString& qrText, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PaymentQrSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(14);
    auto* body = new PlainTextView(screenText("orderCheckout.qr.body"), TextStyle{13, 400, 1.5, {}}, this);
    body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    body->setAlignment(Qt::AlignHCenter);
    layout->addWidget(body);
    // The lowest error correction level leaves the most room for data, so a long payment text
    // needs fewer modules and each one is larger at the fixed size.
    m_qr = new QrCodeView(qrText, kQrSize, QrCodeView::Style{Qt::white, kModules, QrErrorLevel::low}, this);
    m_qr->setFixedSize(kQrSize, kQrSize);
    layout->addWidget(m_qr, 0, Qt::AlignHCenter);
    auto* waiting = new PlainTextView(screenText("orderCheckout.qr.waiting"), TextStyle{13, 500, 1.45, {}}, this);
    waiting->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    waiting->setAlignment(Qt::AlignHCenter);
    layout->addWidget(waiting);
}

// ---------------------------------------------------------------- terminal view

OrderTerminalView::OrderTerminalView(qint64 status, qint64 orderType, QString tradeNo, bool completed, QWidget* parent)
    : QWidget(parent), m_status(status), m_tradeNo(std::move(tradeNo)), m_completed(completed && isPaid(status)) {
    setObjectName(QStringLiteral("OrderTerminalView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 48, 24, 24);
    layout->setSpacing(12);
    // A paid status alone does not mean done: with status 3 and `completed` false the view still
    // shows the spinner and the provisioning texts. The constructor also drops `completed` for an
    // unpaid status, so status 2 with `completed` true stays a cancelled order.
    if (isPaid(status)) {
        layout->addWidget(new PaidMark(!m_completed, this), 0, Qt::AlignHCenter);
        const bool topUp = orderType == OrderPaymentWatcher::kTopUpOrderType;
        if (m_completed) {
            // What the success dialog says.
            m_titleText = screenText(topUp ? "purchase.success.topup.title" : "purchase.success.title");
            m_bodyText = screenText(topUp ? "purchase.success.topup.body" : "purchase.success.body");
        } else {
            m_titleText =
                screenText(topUp ? "orderCheckout.terminal.topup.title" : "orderCheckout.terminal.paid.title");
            m_bodyText =
                screenText(topUp ? "orderCheckout.terminal.topup.body" : "orderCheckout.terminal.provisioning.body");
        }
    } else if (status == kCanceled) {
        layout->addWidget(new LargeIcon(
                              kCancelIcon, [](const AppPalette& palette) { return palette.textSecondary; }, this),
                          0, Qt::AlignHCenter);
        m_titleText = screenText("orderCheckout.terminal.canceled.title");
        m_bodyText = screenText("orderCheckout.terminal.canceled.body");
    } else {
        layout->addWidget(new LargeIcon(
                              kInfoIcon, [](const AppPalette& palette) { return palette.textSecondary; }, this),
                          0, Qt::AlignHCenter);
        // A status without texts of its own here borrows its name from orderStatusText as the
        // title, above a general body text.
        m_titleText = appText(orderStatusText(status).key);
        m_bodyText = screenText("orderCheckout.terminal.other.body");
    }
    layout->addSpacing(4);
    auto* title = new PlainTextView(m_titleText, TextStyle{18, 700, 1.35, {}}, this);
    title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto* body = new PlainTextView(m_bodyText, TextStyle{13, 400, 1.5, {}}, this);
    body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    body->setAlignment(Qt::AlignHCenter);
    layout->addWidget(body);
    // For a paid order m_detail keeps its null default, which detailButton() passes on to callers.
    if (!isPaid(status)) {
        layout->addSpacing(12);
        m_detail = new SecondaryButton(
            screenText("orderCheckout.terminal.viewDetail"), [this] { openDetail(); }, this);
        m_detail->setIcon(ShopIcons::receiptLong);
        layout->addWidget(m_detail, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

QString OrderTerminalView::title() const {
    return m_titleText;
}

QString OrderTerminalView::body() const {
    return m_bodyText;
}

// Leaves the checkout page and opens the order's detail on top of the shell. The path is worked
// out first and captured by value, because the pop can remove the page holding this view, after
// which its members must not be read.
void OrderTerminalView::openDetail() {
    const QString path = orderRoutePath(OrderRoute::detail, m_tradeNo);
    m_tapGuard.runOncePerFrame([path] {
        AppNavigator* navigator = AppNavigator::instance();
        if (!navigator) return;
        // The pop has to come before the push; in the other order it would take the new detail
        // page away again.
        popRootUntil(isShellRoute);
        navigator->push(path);
    });
}

// ---------------------------------------------------------------- screen

OrderCheckoutScreen::OrderCheckoutScreen(CheckoutController& controller, QString tradeNo, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_tradeNo(std::move(tradeNo)) {
    setObjectName(QStringLiteral("OrderCheckoutScreen"));
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxWidth);
    m_scaffold->setTitleKey(QStringLiteral("orderCheckout.title"));
    QPointer<OrderCheckoutScreen> self(this);
    // The callback reaches the page through a QPointer, so a tap handled after the page is gone
    // does nothing. The once-per-frame guard keeps a double tap from opening two confirmation
    // dialogs.
    m_cancel = new LinkButton(screenText("orderCheckout.cancel"), [self] {
        runOncePerFrame([self] {
            if (self) fireAndForget(self->onCancel());
        });
    });
    m_cancel->setLabelKey(QStringLiteral("orderCheckout.cancel"));
    m_scaffold->addAction(m_cancel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // The hand-off runs before sync, so a completion the watcher reports at once is already in
    // m_completed when the terminal view is built.
    connect(&controller, &CheckoutController::statusChanged, this, [this](qint64 status) {
        onStatusChanged(status);
        sync();
    });
    // New order data or methods can leave both the body kind and the status unchanged, which sync
    // would take as nothing to do, so these two signals rebuild directly. A busy change goes
    // through sync, which keeps the pending widgets in place while a payment runs.
    connect(&controller, &CheckoutController::orderChanged, this, [this] { rebuild(); });
    connect(&controller, &CheckoutController::methodsChanged, this, [this] { rebuild(); });
    connect(&controller, &CheckoutController::busyChanged, this, [this] { sync(); });
    // Builds the first body from the controller's current state, which also covers whatever it
    // loaded before the signals were connected.
    rebuild();
}

OrderCheckoutScreen::~OrderCheckoutScreen() {
    // A sheet of this page does not outlive it.
    if (m_qrSheet) closeAppSheet(m_qrSheet, QVariant());
}

qint64 OrderCheckoutScreen::orderType() const {
    if (!m_controller || !m_controller->order()) return 0;
    return OrderCheckoutFacts::orderType(*m_controller->order());
}

OrderCheckoutScreen::Body OrderCheckoutScreen::wantedBody() const {
    // The order of the tests matters. Busy without an order is the first load and gives the
    // placeholder; busy with an order, as during a payment, falls through and keeps the body. The
    // status is looked at last, because it says nothing useful until a usable order is there.
    if (!m_controller) return Body::empty;
    if (m_controller->busy() && !m_controller->order()) return Body::placeholder;
    if (!isUsableOrder(m_controller->order())) return Body::empty;
    return m_controller->status() == kPending ? Body::pending : Body::terminal;
}

// Rebuilds the body only when what it shows changes.
void OrderCheckoutScreen::sync() {
    const Body wanted = wantedBody();
    const qint64 status = m_controller ? m_controller->status() : kPending;
    // The status is compared only for the terminal body, whose texts and icon depend on it. Going
    // from 1 to 3 keeps the body kind but still rebuilds; a repeated 1 does not.
    if (wanted != m_body || (wanted == Body::terminal && status != m_shownStatus)) rebuild();
    m_cancel->setVisible(status == kPending);
}

// Replaces the body unconditionally and records what is shown, so that sync can compare against it
// later.
void OrderCheckoutScreen::rebuild() {
    const Body wanted = wantedBody();
    if (m_content) {
        m_stack->removeWidget(m_content);
        // Deletion is deferred because a rebuild can be triggered from a signal raised while one
        // of the old widgets is still handling its own tap.
        m_content->deleteLater();
    }
    QWidget* content = nullptr;
    switch (wanted) {
        case Body::placeholder:
            content = new ListLoadingPlaceholder;
            break;
        case Body::empty:
            content = new IllustratedEmptyState(ShopIcons::receiptLong, screenText("common.empty"));
            break;
        case Body::terminal: {
            // The controller is used unchecked here and in buildPending, since wantedBody answers
            // terminal or pending only while it exists.
            auto* terminal = new OrderTerminalView(m_controller->status(), orderType(), m_tradeNo, m_completed);
            auto* scroll = new AppScrollArea;
            scroll->setWidget(new CenteredMaxWidth(terminal, OrderTerminalView::kMaxWidth));
            content = scroll;
            break;
        }
        case Body::pending:
            content = buildPending();
            break;
    }
    m_content = content;
    m_body = wanted;
    m_shownStatus = m_controller ? m_controller->status() : kPending;
    // The bodies are created without a parent; adding one to the layout hands its ownership to the
    // layout's widget.
    m_stack->addWidget(content);
    m_stack->setCurrentWidget(content);
    // Repeated from sync, because the order and method signals and a language change reach rebuild
    // without passing through it.
    m_cancel->setVisible(m_shownStatus == kPending);
}

// Builds the payment form with the pay bar below it. Call it only when wantedBody answers pending,
// as the order is dereferenced without a check.
QWidget* OrderCheckoutScreen::buildPending() {
    const WireJson& order = *m_controller->order();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OrderCheckoutBody"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 12, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(new OrderSummaryCard(order, column));
    // The deadline is optional: an order without a readable "expires_at" gets no countdown.
    if (const std::optional<qint64> deadline = jsonIntOrNull(order, "expires_at"))
        layout->addWidget(new OrderExpiryBanner(*deadline, nullptr, column));
    layout->addWidget(new OrderBreakdownCard(order, column));
    layout->addWidget(new TradeNoRow(m_tradeNo, column));
    // With nothing left to pay the choice of method is replaced by a notice, but the pay bar below
    // is still added, as the order has to be confirmed.
    if (OrderCheckoutFacts::nothingToPay(order)) {
        layout->addWidget(new BalanceCoveredNotice(column));
    } else {
        layout->addSpacing(4);
        layout->addWidget(new PaymentMethodSection(*m_controller, column));
    }
    layout->addStretch(1);
    auto* scroll = new AppScrollArea;
    scroll->setWidget(new CenteredMaxWidth(column, kMaxWidth));
    // The scroll area takes all spare height and the pay bar is added outside it, so the bar stays
    // visible however long the order is.
    outer->addWidget(scroll, 1);

    QPointer<OrderCheckoutScreen> self(this);
    m_payBar = new CheckoutPayBar(*m_controller, [self] {
        if (self) fireAndForget(self->onPay());
    });
    auto* barHolder = new QWidget;
    auto* barLayout = new QVBoxLayout(barHolder);
    barLayout->setContentsMargins(0, 8, 0, 16);
    barLayout->addWidget(m_payBar);
    // The same maximum width as the scrolled column keeps the bar lined up with the cards above
    // it.
    outer->addWidget(new CenteredMaxWidth(barHolder, kMaxWidth));
    return page;
}

ListLoadingPlaceholder* OrderCheckoutScreen::placeholder() const {
    return m_body == Body::placeholder ? qobject_cast<ListLoadingPlaceholder*>(m_content.data()) : nullptr;
}

IllustratedEmptyState* OrderCheckoutScreen::emptyState() const {
    return m_body == Body::empty ? qobject_cast<IllustratedEmptyState*>(m_content.data()) : nullptr;
}

OrderTerminalView* OrderCheckoutScreen::terminalView() const {
    // The view sits inside the scroll area and the width limiter, so it is searched for among the
    // descendants instead of being cast from m_content.
    return m_body == Body::terminal && m_content ? m_content->findChild<OrderTerminalView*>() : nullptr;
}

QWidget* OrderCheckoutScreen::pendingBody() const {
    return m_body == Body::pending ? m_content.data() : nullptr;
}

CheckoutPayBar* OrderCheckoutScreen::payBar() const {
    return m_body == Body::pending ? m_payBar.data() : nullptr;
}

void OrderCheckoutScreen::changeEvent(QEvent* event) {
    // The body's texts were fixed when it was built, so a new language needs a rebuild. It is
    // queued because Qt is still passing the event on to child widgets, which a rebuild would
    // replace; with `this` as context the call is dropped if the page is destroyed first.
    if (event->type() == QEvent::LanguageChange && m_body && m_controller)
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

void OrderCheckoutScreen::onStatusChanged(qint64 status) {
    // After the hand-off the watcher is in charge, so later statuses cause no second toast or list
    // update. The caller still runs sync afterwards, which keeps the body current.
    if (m_handedOff) return;
    // Status 1 is the moment the payment is noticed: the QR sheet goes, the user is told and the
    // order list is updated with the current time. Status 3 goes straight to the watcher, and
    // other values only change the body through sync.
    if (status == kProvisioning) {
        closeQrSheet();
        AppToast::success(screenText("orderCheckout.paid"));
        if (OrderListController* orders = ServiceRegistry::instance().find<OrderListController>())
            orders->updateOrderStatus(m_tradeNo, kProvisioning, Clock::instance().epochSeconds());
        handOffToWatcher();
    } else if (status == kCompleted) {
        handOffToWatcher();
    }
}

void OrderCheckoutScreen::handOffToWatcher() {
    if (m_handedOff) return;
    // Set before anything is called, so a signal raised by close() or watch() cannot start a
    // second hand-off.
    m_handedOff = true;
    // Read before close(), so the watcher receives the status that led to the hand-off.
    const qint64 status = m_controller ? m_controller->status() : kProvisioning;
    if (m_controller) m_controller->close();
    if (OrderPaymentWatcher* watcher = ServiceRegistry::instance().find<OrderPaymentWatcher>()) {
        // Connected before watch() is called, so a completion announced during that call is not
        // missed.
        connect(watcher, &OrderPaymentWatcher::completed, this, [this](const QString& tradeNo) {
            // The watcher's signal carries a trade number, so other orders are filtered out, as is
            // a repeat for this one.
            if (tradeNo != m_tradeNo || m_completed) return;
            m_completed = true;
            // With another body on show the flag is enough, because the terminal view reads
            // m_completed when it is built.
            if (m_body == Body::terminal) rebuild();
        });
        watcher->watch(status, orderType(), m_tradeNo);
    }
}

void OrderCheckoutScreen::closeQrSheet() {
    // The flag is cleared before the sheet closes, so a second call returns at once, as does a
    // call after the user closed the sheet.
    if (!m_qrSheetOpen) return;
    m_qrSheetOpen = false;
    // Through the sheet's own handle: popping a route here could close the page itself.
    if (m_qrSheet) closeAppSheet(m_qrSheet, QVariant());
}

// The work is in a static coroutine that receives a QPointer, so its frame holds no bare `this`
// that could dangle across an await.
QCoro::Task<> OrderCheckoutScreen::onPay() {
    return runPay(QPointer<OrderCheckoutScreen>(this));
}

QCoro::Task<> OrderCheckoutScreen::runPay(QPointer<OrderCheckoutScreen> self) {
    if (!self->m_controller) co_return;
    QCoro::Task<std::optional<PaymentResult>> paying = self->m_controller->pay();
    const std::optional<PaymentResult> result = co_await paying;
    // The page may have been destroyed while the request ran, or the payment gave no result. Both
    // end silently, without a toast or sheet.
    if (!self || !result) co_return;
    const std::optional<QString> target = result->target();
    // A missing target and an empty one are treated alike, so the branches below need a single
    // test.
    const bool hasTarget = target && !target->isEmpty();
    switch (result->kind) {
        case CheckoutKind::balancePaid:
            // Only the toast is shown here; the change of body is left to the controller's
            // signals.
            AppToast::success(screenText("orderCheckout.balancePaid"));
            break;
        case CheckoutKind::qrImage:
            // The text is encoded once as a trial, so one that does not fit a QR code gives an
            // error toast instead of a sheet without a usable code.
            if (!hasTarget || !encodeQrCode(target->toUtf8())) {
                AppToast::error(screenText("orderCheckout.qr.missing"));
                break;
            }
            {
                QCoro::Task<> showing = self->showQr(*target);
                // Waits until the sheet closes, so this coroutine lasts as long as the sheet. The
                // page may be gone by then and is not touched afterwards.
                co_await showing;
            }
            break;
        case CheckoutKind::redirectUrl:
        case CheckoutKind::externalRedirect:
            if (hasTarget) {
                // The result is not needed, as openPaymentLink reports its own failures.
                openPaymentLink(*target);
            } else {
                AppToast::error(screenText("orderCheckout.qr.missing"));
            }
            break;
        case CheckoutKind::unknown:
            AppToast::error(screenText("error.generic"));
            break;
    }
}

QCoro::Task<> OrderCheckoutScreen::showQr(QString qrText) {
    QPointer<OrderCheckoutScreen> self(this);
    auto* sheet = new PaymentQrSheet(qrText);
    std::shared_ptr<ModalCompletion> completion = openAppSheet(sheet, screenText("orderCheckout.qr.title"));
    // Without a completion there is nothing to wait for, and the sheet is not recorded as open.
    if (!completion) co_return;
    // Recorded before the wait, so a status change or the destructor can close the sheet while
    // this coroutine is suspended.
    m_qrSheet = sheet;
    m_qrSheetOpen = true;
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(completion);
    co_await closing;
    // Also reached when the user closes the sheet. Members may be touched only through `self`
    // here, because the page can be destroyed during the wait.
    if (self) self->m_qrSheetOpen = false;
}

QCoro::Task<> OrderCheckoutScreen::onCancel() {
    return runCancel(QPointer<OrderCheckoutScreen>(this));
}

QCoro::Task<> OrderCheckoutScreen::runCancel(QPointer<OrderCheckoutScreen> self) {
    // The trade number and the controller pointer are copied for the confirm action, which may
    // still be running after the page has gone.
    const QString tradeNo = self->m_tradeNo;
    AppDialogOptions options;
    options.message = screenText("orderCheckout.cancelConfirm.body");
    options.confirmLabel = screenText("orderCheckout.cancelConfirm.ok");
    options.cancelLabel = screenText("orderCheckout.cancelConfirm.keep");
    options.destructive = true;
    QPointer<CheckoutController> controller = self->m_controller;
    options.confirmAction = [tradeNo, controller] { return cancelOrFail(tradeNo, controller); };
    QCoro::Task<bool> asking = showAppDialog(screenText("orderCheckout.cancelConfirm.title"), std::move(options));
    const bool cancelled = co_await asking;
    // False means the order was kept. A page that has gone must not go on either, since the pop
    // below would then remove whichever page is on top.
    if (!cancelled || !self) co_return;
    if (OrderListController* orders = ServiceRegistry::instance().find<OrderListController>())
        orders->updateOrderStatus(tradeNo, kCanceled);
    AppToast::success(screenText("orderCheckout.canceled"));
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->pop();
}

bool openPaymentLink(const QString& url) {
    const std::optional<QUrl> link = openableWebLink(url);
    const auto failed = [] { AppToast::error(screenText("orderCheckout.launch.failed")); };
    // An address that is refused leaves `link` empty, and the short circuit keeps it from being
    // dereferenced. The same toast serves a refused address and a failed launch.
    if (!link || !UrlLauncher::open(*link, failed)) {
        failed();
        return false;
    }
    return true;
}

QWidget* createOrderCheckoutScreen(const RouteContext& context) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const QString tradeNo = context.parameters.value(QStringLiteral("tradeNo")).toString();
    // Both registrations are checked before get() is called. The controller is looked up by trade
    // number, so each order has its own, and the screen refers to it without owning it.
    if (!registry.isRegistered<ShopRepository>() || !registry.isRegistered<CheckoutController>(tradeNo)) return nullptr;
    return new OrderCheckoutScreen(registry.get<CheckoutController>(tradeNo), tradeNo);
}

#include "moc_order_checkout_screen.cpp"
