#pragma once

#include "referral/new_user_coupon.h"

#include <QWidget>

class CountdownLabel;
class LinkButton;
class PlainTextView;

// The small coupon card of the activity detail: the code and, under it,
// the timer icon and the live countdown, with a "common.copy" button that
// copies the code (plain text) and shows "activity.newUserCoupon.copied".
// Once the coupon is over (its time left was zero when the card got it, or
// the countdown ran out while it was shown) the code is struck through in
// the secondary colour, "coupons.state.expired" replaces the countdown, the
// copy button goes and the brand edge fades. A coupon without an end never
// expires.
class NewUserCouponCard : public QWidget {
    Q_OBJECT

public:
    explicit NewUserCouponCard(NewUserCoupon coupon, QWidget* parent = nullptr);

    const NewUserCoupon& coupon() const { return m_coupon; }
    // Another code decides the expired flag again.
    void setCoupon(NewUserCoupon coupon);
    bool isExpired() const { return m_expired; }
    // How often the countdown reported the end.
    int expiredReports() const { return m_expiredReports; }

    // The code is drawn by the card: struck through and secondary once expired.
    bool codeStruckThrough() const { return m_expired; }
    PlainTextView* expiredView() const { return m_expiredText; }
    CountdownLabel* countdownLabel() const { return m_countdown; }
    LinkButton* copyButton() const { return m_copy; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void markExpired();
    void rebuild();

    NewUserCoupon m_coupon;
    bool m_expired = false;
    int m_expiredReports = 0;
    PlainTextView* m_expiredText;
    CountdownLabel* m_countdown;
    LinkButton* m_copy;
};
