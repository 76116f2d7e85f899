#pragma once

#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"
#include "referral/new_user_coupon.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AlwaysOnPulse;
struct AppPalette;
class AppScrollArea;
class EntranceOnce;
class NewUserCouponCountdown;
class PlainTextView;
class PrimaryButton;
class TransitionEffect;
struct Coupon;

// The live time left of a new-user coupon (NewUserCouponCountdown) in the
// given style with digits of one width; the on-expired action runs once per
// coupon code when the time left reaches zero while the label is shown.
class CountdownLabel : public QWidget {
    Q_OBJECT

public:
    CountdownLabel(NewUserCoupon coupon, TextStyle style, std::function<void()> onExpired, QWidget* parent = nullptr);

    NewUserCouponCountdown* countdown() const { return m_countdown; }
    void setCoupon(NewUserCoupon coupon);
    QString text() const;
    // The colour of the text (the style's colour when it has one, else primary text).
    void setColorRole(std::function<QColor(const AppPalette&)> role) { m_colorRole = std::move(role); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TextStyle m_style;
    std::function<QColor(const AppPalette&)> m_colorRole;
    NewUserCouponCountdown* m_countdown;
};

// The light diagonal band that sweeps over the header: at horizontal
// alignment 4x − 2 (−1 the left edge, 1 the right), x the ease-in-out curve
// of clamp(t ÷ 0.42, 0, 1) for the shimmer's value t; out of sight for the
// last 58 % of each cycle. Takes no taps.
class CouponShimmer : public QWidget {
    Q_OBJECT

public:
    explicit CouponShimmer(QWidget* parent = nullptr);

    static double bandAlignment(double t);
    void setProgress(double t);
    double progress() const { return m_t; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_t = 0;
};

// A round notch cut into a ticket's edge: a disc in the colour of what lies
// behind the ticket.
struct CouponTicketNotch {
    static constexpr qreal kRadius = 10;
    static void paint(QPainter& painter, const QPointF& centre, const QColor& color);
};

// The ticket's tear line at the foot of the header: a notch cut into the
// left and the right edge and a dashed line between them.
class CouponTicketEdge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 2 * static_cast<int>(CouponTicketNotch::kRadius);
    explicit CouponTicketEdge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A pill with the offer icon and the title (the translation of
// "activity.newUserCoupon.dialog.title" for none or an empty one), at most
// two lines with an ellipsis.
class CouponTitleChip : public QWidget {
    Q_OBJECT

public:
    explicit CouponTitleChip(std::optional<QString> title, QWidget* parent = nullptr);

    QString text() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlainTextView* m_text;
};

// The brand-gradient band of the dialog: the shimmer behind its content, a
// close button, the title chip, the discount text (large, at most two
// lines, scaled down to fit) and the ticket edge at its foot.
class NewUserCouponHeader : public QWidget {
    Q_OBJECT

public:
    NewUserCouponHeader(const NewUserCoupon& coupon, std::optional<QString> title, std::function<void()> onClose,
                        QWidget* parent = nullptr);

    CouponShimmer* shimmer() const { return m_shimmer; }
    TappableWidget* closeButton() const { return m_close; }
    CouponTitleChip* titleChip() const { return m_chip; }
    PlainTextView* discountView() const { return m_discount; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int layoutFor(int width, bool place);
    void fitDiscount(int width);

    CouponShimmer* m_shimmer;
    TappableWidget* m_close;
    CouponTitleChip* m_chip;
    PlainTextView* m_discount;
    CouponTicketEdge* m_edge;
    NewUserCoupon m_coupon;
    QString m_discountText;
};

// A thin bar whose filled part is the coupon's time left as a share of its
// window (ended_at − started_at), shrinking to nothing at the end.
class CouponCountdownBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 4;
    CouponCountdownBar(NewUserCoupon coupon, std::chrono::seconds window, QWidget* parent = nullptr);

    // clamp(time left ÷ window, 0, 1); zero without an end.
    double fraction() const;
    // The window of a coupon that shows the bar: both times, more than 0 and at most 24 h.
    static std::optional<std::chrono::seconds> windowOf(const NewUserCoupon& coupon);

    QSize sizeHint() const override { return {100, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NewUserCoupon m_coupon;
    std::chrono::seconds m_window;
};

// The warning box of an ending offer, in the error colour: the timer icon
// and "activity.newUserCoupon.dialog.expiresIn", the large countdown and,
// for a window of at most 24 h, the countdown bar. A coupon with more than
// zero and at most one hour left pulses (1.1 s there and back, the box
// scaled by 1 + 0.012 × the ease-in-out value); any other has no pulse.
class CouponExpirySection : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPulse{1100};
    static constexpr double kPulseGrowth = 0.012;

    explicit CouponExpirySection(const NewUserCoupon& coupon, QWidget* parent = nullptr);

    // Null when the coupon does not pulse.
    AlwaysOnPulse* pulse() const { return m_pulse; }
    double scale() const;
    CountdownLabel* countdownLabel() const { return m_countdown; }
    CouponCountdownBar* countdownBar() const { return m_bar; }
    static bool pulses(const NewUserCoupon& coupon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyPulse();

    AlwaysOnPulse* m_pulse = nullptr;
    CountdownLabel* m_countdown;
    CouponCountdownBar* m_bar = nullptr;
    TransitionEffect* m_effect = nullptr;
};

// The success box of a coupon without an end: the check icon and
// "activity.newUserCoupon.claimed".
class CouponClaimedRow : public QWidget {
    Q_OBJECT

public:
    explicit CouponClaimedRow(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "activity.newUserCoupon.codeLabel" with the code and the copy icon; a tap
// puts the code on the clipboard as plain text and shows the success toast
// "activity.newUserCoupon.copied".
class CouponCodeRow : public TappableWidget {
    Q_OBJECT

public:
    explicit CouponCodeRow(QString code, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_code;
};

// The new-user coupon dialog: a card at most 340 wide: the header, then a
// body that scrolls when the card is taller than the layer allows (the
// claimed row (no end) or the expiry section, the body text: the given one,
// else "activity.newUserCoupon.dialog.bodyPermanent" without an end, else
// "activity.newUserCoupon.dialog.body"), then its action row, always in
// view: the full-width use button and the code row. It enters once over 480 ms (a fade and a growth from 0.88 with
// a slight overshoot) and its shimmer repeats every 3.2 s while it is open.
class NewUserCouponDialog : public ModalFrame {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 340;
    static constexpr qreal kMaxHeightFraction = 0.86;
    static constexpr std::chrono::milliseconds kEntrance{480};
    static constexpr std::chrono::milliseconds kShimmer{3200};
    static constexpr qreal kEnterScale = 0.88;

    NewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title, std::optional<QString> body,
                        QWidget* parent = nullptr);

    const NewUserCoupon& coupon() const { return m_coupon; }
    NewUserCouponHeader* header() const { return m_header; }
    CouponExpirySection* expirySection() const { return m_expiry; }
    CouponClaimedRow* claimedRow() const { return m_claimed; }
    PlainTextView* bodyView() const { return m_body; }
    PrimaryButton* useButton() const { return m_use; }
    CouponCodeRow* codeRow() const { return m_code; }
    EntranceOnce* entrance() const { return m_entrance; }
    AlwaysOnPulse* shimmer() const { return m_shimmer; }

    // The body the dialog shows for these inputs.
    static QString bodyText(const NewUserCoupon& coupon, const std::optional<QString>& body);

private:
    void applyEntrance();

    NewUserCoupon m_coupon;
    NewUserCouponHeader* m_header;
    CouponExpirySection* m_expiry = nullptr;
    CouponClaimedRow* m_claimed = nullptr;
    PlainTextView* m_body;
    PrimaryButton* m_use;
    CouponCodeRow* m_code;
    EntranceOnce* m_entrance;
    AlwaysOnPulse* m_shimmer;
    TransitionEffect* m_effect;
};

// The dialog's use action: the plans tab when the tab shell is registered,
// then back to "/shell", which closes the dialog and every page above it.
void useNewUserCoupon();

// Shows NewUserCouponDialog over the current screen (barrier black at 62 %,
// a tap on it closes the dialog); completes when it has closed, at once
// without a screen.
QCoro::Task<> showNewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title = std::nullopt,
                                      std::optional<QString> body = std::nullopt);
// The same dialog for a wallet coupon: its name as the title and, when
// plans or periods limit it, "activity.newUserCoupon.dialog.bodyLimited".
QCoro::Task<> showWalletCouponDialog(Coupon coupon);
