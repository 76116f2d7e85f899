#pragma once

#include "core/ui/paint/entrance_and_burst.h"
#include "shop/payment_ui_hooks.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class PlainTextView;
class PrimaryButton;
class SecondaryButton;
class SuccessBurstHeader;
class TransitionEffect;

// The announcement of a completed order: a card at most 360 wide (surface
// colour, rounded, a soft shadow) that fades in (ease-out) and grows from
// 0.85 with a slight overshoot over 480 ms; the success header with its
// burst of 14 particles over 1.2 s (laid out from a source seeded with 42,
// so the same every time), the bold title, the centred message and the
// buttons: one full-width OK that closes with false, or with the go-home
// flag a full-width go-home button (closes with true) above a secondary OK.
class PurchaseSuccessDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardWidth = 360;
    static constexpr qreal kRadius = 20;
    // Room around the card for its shadow.
    static constexpr int kShadowMargin = 24;

    explicit PurchaseSuccessDialog(PurchaseSuccess success, QWidget* parent = nullptr);

    const PurchaseSuccess& success() const { return m_success; }
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* messageView() const { return m_message; }
    // The go-home button; null without the go-home flag.
    PrimaryButton* goHomeButton() const { return m_goHome; }
    // The OK button: the primary one without the go-home flag, else the secondary one.
    QWidget* okButton() const { return m_ok; }
    SuccessBurstHeader* header() const { return m_header; }
    const EntranceAndBurst& motion() const { return *m_motion; }
    qreal entranceScale() const;
    qreal entranceOpacity() const;
    QRectF cardRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEntrance();
    void close(bool goHome);

    PurchaseSuccess m_success;
    EntranceAndBurst* m_motion;
    SuccessBurstHeader* m_header;
    PlainTextView* m_title;
    PlainTextView* m_message;
    PrimaryButton* m_goHome = nullptr;
    QWidget* m_ok = nullptr;
    TransitionEffect* m_effect = nullptr;
};

// Shows the dialog over a black barrier at 55 % that a tap does not close;
// answers true when the user chose go-home, false otherwise and at once
// when no window is up.
QCoro::Task<bool> showPurchaseSuccessDialog(PurchaseSuccess success);
