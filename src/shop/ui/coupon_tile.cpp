/*
 * Turns the wallet's coupons and gift cards into one row type with ready-made texts, so a view can
 * draw both alike. The section builder first decides where an item belongs, then converts it with
 * the overload for its type. Title, amount and detail are translated at conversion while the state
 * text is looked up on request, so rows have to be made again after a language change.
 */
#include "shop/ui/coupon_tile.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/key_text.h"
#include "shop/ui/shop_icons.h"

namespace {
QString withValue(const char* key, const char* name, const QString& value) {
    return appText(QString::fromLatin1(key), {{QString::fromLatin1(name), value}});
}

QString fixedAmount(qint64 cents) {
    return withValue("coupons.amount.fixed", "v", formatMoneyWithCurrency(cents));
}

// The kind decides what the value means: cents for a balance, a plain number for days and traffic.
// The reset and plan kinds ignore it.
QString giftAmount(MyGiftcardKind kind, qint64 value) {
    switch (kind) {
        case MyGiftcardKind::balance:
            return fixedAmount(value);
        case MyGiftcardKind::planDays:
            return withValue("coupons.amount.days", "n", QString::number(value));
        case MyGiftcardKind::traffic:
            return withValue("coupons.amount.traffic", "n", QString::number(value));
        case MyGiftcardKind::trafficReset:
            return text("coupons.amount.reset");
        case MyGiftcardKind::plan:
            return text("coupons.amount.plan");
        // Leaves the switch for the dash below. With no default case, compilers that check enum
        // switches can point out a kind added later.
        case MyGiftcardKind::unknown:
            break;
    }
    return QStringLiteral("—");
}

// Appending keeps wallet order within a section. The section comes from isCouponAvailable(), not
// from the finished tile's state.
template <typename Item>
void sortInto(const QList<Item>& items, CouponTileSections& sections) {
    for (const Item& item : items)
        (isCouponAvailable(item) ? sections.usable : sections.unusable).append(CouponTile::of(item));
}
}  // namespace

CouponTile CouponTile::of(const Coupon& coupon) {
    CouponTile tile;
    tile.icon = ShopIcons::localOffer;
    tile.title = coupon.name.isEmpty() ? text("coupons.kind.coupon") : coupon.name;
    tile.amount = coupon.isPercent ? withValue("coupons.amount.percent", "n", QString::number(coupon.value))
                                   : fixedAmount(coupon.value);
    // One non-empty list is enough: no plan limits but one period still gives
    // "coupons.limit.some".
    const bool limited = !coupon.limitPlanIds.isEmpty() || !coupon.limitPeriods.isEmpty();
    tile.detail = text(limited ? "coupons.limit.some" : "coupons.limit.none");
    tile.code = coupon.code;
    tile.state = coupon.state;
    tile.isCoupon = true;
    return tile;
}

CouponTile CouponTile::of(const GiftCard& card) {
    CouponTile tile;
    tile.icon = ShopIcons::cardGiftcard;
    tile.title = card.name.isEmpty() ? text("coupons.kind.giftcard") : card.name;
    tile.amount = giftAmount(card.kind, card.value.value_or(0));
    tile.detail = text("coupons.kind.giftcard");
    tile.code = card.code;
    tile.state = card.state;
    tile.isCoupon = false;
    return tile;
}

QString CouponTile::stateText() const {
    switch (state) {
        case MyCouponState::pending:
            return text("coupons.state.pending");
        case MyCouponState::expired:
            return text("coupons.state.expired");
        case MyCouponState::used:
            return text("coupons.state.used");
        // These two states have no wording; the empty result lets a caller leave the state line
        // out.
        case MyCouponState::available:
        case MyCouponState::unknown:
            break;
    }
    return QString();
}

CouponTileSections CouponTileSections::of(const CouponWallet& wallet) {
    CouponTileSections sections;
    // This call has to come before the gift cards, since both append to the same two lists and
    // coupons are to stand first.
    sortInto(wallet.coupons, sections);
    sortInto(wallet.giftCards, sections);
    return sections;
}
