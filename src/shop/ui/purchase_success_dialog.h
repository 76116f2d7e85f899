#pragma once

#include "core/ui/kit/celebration_card.h"
#include "shop/payment_ui_hooks.h"

#include <QCoro/QCoroTask>

class PlainTextView;
class PrimaryButton;
class SecondaryButton;
class SuccessBurstHeader;

// The announcement of a completed order: a celebration card of radius 20
// with the success header with its
// burst of 14 particles over 1.2 s (laid out from a source seeded with 42,
// so the same every time), the bold title, the centred message and the
// buttons: one full-width OK that closes with false, or with the go-home
// flag a full-width go-home button (closes with true) above a secondary OK.
class PurchaseSuccessDialog : public CelebrationCard {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 20;

    explicit PurchaseSuccessDialog(PurchaseSuccess success, QWidget* parent = nullptr);

    const PurchaseSuccess& success() const { return m_success; }
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* messageView() const { return m_message; }
    // The go-home button; null without the go-home flag.
    PrimaryButton* goHomeButton() const { return m_goHome; }
    // The OK button: the primary one without the go-home flag, else the secondary one.
    QWidget* okButton() const { return m_ok; }
    SuccessBurstHeader* header() const { return m_header; }

private:
    void close(bool goHome);

    PurchaseSuccess m_success;
    SuccessBurstHeader* m_header;
    PlainTextView* m_title;
    PlainTextView* m_message;
    PrimaryButton* m_goHome = nullptr;
    QWidget* m_ok = nullptr;
};

// Shows the dialog over a black barrier at 55 % that a tap does not close;
// answers true when the user chose go-home, false otherwise and at once
// when no window is up.
QCoro::Task<bool> showPurchaseSuccessDialog(PurchaseSuccess success);
