#pragma once

#include "core/in_flight_guard.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class CheckoutController;
class CheckoutPayBar;
class IllustratedEmptyState;
class LinkButton;
class ListLoadingPlaceholder;
class OrderCheckoutBody;
class QStackedLayout;
class QrCodeView;
class SecondaryButton;
class SettingsPageScaffold;
struct RouteContext;

// The body of the payment QR sheet: "orderCheckout.qr.body", the QR code
// (220 × 220, square modules in RGB 27, 20, 20 on a box that is white in
// both themes) and "orderCheckout.qr.waiting".
class PaymentQrSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kQrSize = 220;
    static inline const QColor kModules{27, 20, 20};

    explicit PaymentQrSheet(const QString& qrText, QWidget* parent = nullptr);

    QrCodeView* qrView() const { return m_qr; }

private:
    QrCodeView* m_qr;
};

// The view of an order that is no longer pending: the paid mark (a faint
// ring, a spinning brand ring and a check) for 1 and 3, the cancel icon for
// 2, an info icon with the status's name otherwise; the title and body, and
// for an unpaid order "orderCheckout.terminal.viewDetail", which goes back
// to "/shell" and opens the order's detail (once per frame).
class OrderTerminalView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 480;

    // `completed`: a paid order the watcher has since seen completed; the
    // view then says it is done, without the spinner.
    OrderTerminalView(qint64 status, qint64 orderType, QString tradeNo, bool completed = false,
                      QWidget* parent = nullptr);

    qint64 status() const { return m_status; }
    bool isCompleted() const { return m_completed; }
    QString title() const;
    QString body() const;
    // The detail button; null for a paid order.
    SecondaryButton* detailButton() const { return m_detail; }

private:
    void openDetail();

    qint64 m_status;
    QString m_tradeNo;
    bool m_completed;
    QString m_titleText;
    QString m_bodyText;
    SecondaryButton* m_detail = nullptr;
    InFlightGuard m_tapGuard;
};

// "/orders/checkout/:tradeNo": the page on which the user pays one pending
// order through the route's CheckoutController (registered under the trade
// number). The body follows the controller: the list placeholder during
// the first load, the pending order's summary, deadline, breakdown, trade
// number and payment methods with the pay bar below, the terminal view once
// the order is no longer pending, or "common.empty" after a failed or
// empty load. At status 1 (the QR sheet closes, "orderCheckout.paid") or 3
// the order is handed to OrderPaymentWatcher once and the controller stops
// polling; once the watcher announces the order completed, the terminal view
// says so (the success texts, no spinner). The title bar's "orderCheckout.cancel" (pending only) cancels the
// order after a confirmation and leaves the page.
class OrderCheckoutScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 720;

    OrderCheckoutScreen(CheckoutController& controller, QString tradeNo, QWidget* parent = nullptr);
    ~OrderCheckoutScreen() override;

    const QString& tradeNo() const { return m_tradeNo; }
    CheckoutController* controller() const { return m_controller; }
    bool handedOff() const { return m_handedOff; }
    bool qrSheetOpen() const { return m_qrSheetOpen; }
    // The loaded order's "type" (lenient), 0 without an order.
    qint64 orderType() const;

    void onStatusChanged(qint64 status);
    void handOffToWatcher();
    QCoro::Task<> onPay();
    QCoro::Task<> onCancel();
    void closeQrSheet();

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    LinkButton* cancelButton() const { return m_cancel; }
    // What the body shows now; null when it shows something else.
    ListLoadingPlaceholder* placeholder() const;
    IllustratedEmptyState* emptyState() const;
    OrderTerminalView* terminalView() const;
    QWidget* pendingBody() const;
    CheckoutPayBar* payBar() const;
    // The open QR sheet's body, null when none is open.
    PaymentQrSheet* qrSheet() const { return m_qrSheet; }

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Body { placeholder, pending, terminal, empty };

    static QCoro::Task<> runPay(QPointer<OrderCheckoutScreen> self);
    static QCoro::Task<> runCancel(QPointer<OrderCheckoutScreen> self);
    QCoro::Task<> showQr(QString qrText);
    Body wantedBody() const;
    void sync();
    void rebuild();
    QWidget* buildPending();

    QPointer<CheckoutController> m_controller;
    QString m_tradeNo;
    bool m_handedOff = false;
    bool m_completed = false;
    bool m_qrSheetOpen = false;
    SettingsPageScaffold* m_scaffold;
    LinkButton* m_cancel;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_content;
    QPointer<CheckoutPayBar> m_payBar;
    QPointer<PaymentQrSheet> m_qrSheet;
    std::optional<Body> m_body;
    qint64 m_shownStatus = -1;
};

// Opens `url` in the user's browser when it is an absolute http or https
// address with a host and the launcher opens it; otherwise the error toast
// "orderCheckout.launch.failed" (the launcher is not called for anything
// else). Answers whether it opened.
bool openPaymentLink(const QString& url);

// The route's page over the CheckoutController of the path's "tradeNo";
// nullptr while no ShopRepository is registered (a router on its own).
QWidget* createOrderCheckoutScreen(const RouteContext& context);
