#pragma once

#include "home/ui/new_user_coupon_banner_factory.h"
#include "shop/coupon.h"

#include "core/ui/kit/tappable_widget.h"

#include <QList>
#include <QMargins>
#include <QPointer>

#include <chrono>
#include <optional>

class CouponCountdown;
class CouponWalletController;

// The one-line strip that reminds the user of a coupon worth using now:
// the wallet's available coupon ending first within the hour (an end
// already past counts), else the wallet's available coupon with the code
// of the activity service's current new-user coupon; without either it is
// hidden and takes no room. It shows the gradient badge, the amount, " · "
// and the limit note, the countdown pill (for a coupon with an end; its
// expiry refreshes the wallet) and a chevron; a tap opens the wallet
// coupon's dialog. It follows the wallet and the current new-user coupon.
class NewUserCouponBanner : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr std::chrono::hours kWithin{1};

    NewUserCouponBanner(CouponWalletController& wallet, QMargins padding, QWidget* parent = nullptr);

    // The coupon the banner shows for these coupons and the current new-user
    // coupon's code (none when there is none), `now` in epoch seconds.
    static std::optional<Coupon> pick(const QList<Coupon>& coupons, const std::optional<QString>& newUserCode,
                                      qint64 now);
    // The amount, " · " and the limit note.
    static QString textOf(const Coupon& coupon);

    const std::optional<Coupon>& shown() const { return m_coupon; }
    CouponCountdown* countdown() const { return m_countdown; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QRect stripRect() const;
    QRect pillRect() const;

    QPointer<CouponWalletController> m_wallet;
    QMargins m_padding;
    std::optional<Coupon> m_coupon;
    CouponCountdown* m_countdown = nullptr;
};

// Registered by the activity area's start so the home screen and the plans
// tab place the banner at their top.
class NewUserCouponBannerMaker final : public NewUserCouponBannerFactory {
public:
    QWidget* createNewUserCouponBanner(QWidget* parent, QMargins padding) override;
};
