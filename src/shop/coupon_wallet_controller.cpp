/*
 * Keeps the wallet in memory, refreshes it through the repository, picks the best coupon for an
 * order and announces coupons whose codes are not stored yet. State changes pass through setters
 * that emit only when the value differs. A refresh remembers the generation it began with, so one
 * that a reset overtakes can tell and leave the state alone. The announcement compares the loaded
 * wallet with the stored codes, so a refresh has to succeed before it.
 */
#include "shop/coupon_wallet_controller.h"

#include "account/session_clear.h"
#include "api/api_errors.h"
#include "core/app_log.h"
#include "core/local_storage.h"
#include "referral/activity_ui_hooks.h"

#include <QSet>

CouponWalletController::CouponWalletController(CouponApi& api, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_repository(api), m_storage(storage) {}

QCoro::Task<> CouponWalletController::refresh() {
    QPointer<CouponWalletController> self(this);
    return m_inFlight.run([self] { return runRefresh(self); });
}

// Static with a guarded pointer, because the controller may be destroyed during the co_await; self
// must be tested again after it.
QCoro::Task<> CouponWalletController::runRefresh(QPointer<CouponWalletController> self) {
    const quint64 generation = self->m_generation;
    self->setLoading(true);
    std::optional<CouponWallet> fetched;
    std::exception_ptr failure;
    try {
        QCoro::Task<CouponWallet> fetching = self->m_repository.fetchMine();
        fetched = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged before the check of self, so a failure is recorded even when the controller is gone
    // or has been reset.
    if (failure) AppLog::warn(QStringLiteral("coupon wallet refresh fail: ") + exceptionText(failure));
    // A reset meanwhile: the ended session's answer changes nothing.
    if (!self || self->m_generation != generation) co_return;
    if (fetched) {
        // The wallet is set before the loaded flag, so a directly connected loadedChanged listener
        // already reads the new coupons.
        self->setWallet(std::move(*fetched));
        self->setLoaded(true);
        self->setError(std::nullopt);
    } else if (!self->m_loaded) {
        self->setError(apiErrorMessage(failure));
    }
    self->setLoading(false);
}

void CouponWalletController::reset() {
    ++m_generation;
    // Without this, a refresh started after the reset would join the old one, whose answer is
    // discarded.
    m_inFlight.reset();
    setWallet(CouponWallet());
    setLoading(false);
    setLoaded(false);
    setError(std::nullopt);
    // Once the key is gone, the next announcement counts as a first pass and shows nothing.
    startKeyRemoval(m_storage, QString::fromLatin1(kAnnouncedCodesKey));
}

void CouponWalletController::setWallet(CouponWallet wallet) {
    if (m_wallet == wallet) return;
    m_wallet = std::move(wallet);
    emit walletChanged(m_wallet);
}

void CouponWalletController::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void CouponWalletController::setLoaded(bool loaded) {
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    emit loadedChanged(loaded);
}

void CouponWalletController::setError(std::optional<QString> error) {
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged(m_error);
}

std::optional<Coupon> CouponWalletController::bestCouponFor(const QString& priceKey, qint64 planId,
                                                            qint64 amount) const {
    std::optional<Coupon> best;
    qint64 bestDiscount = 0;
    for (const Coupon& coupon : m_wallet.coupons) {
        if (!isCouponAvailable(coupon)) continue;
        if (!coupon.limitPlanIds.isEmpty() && !coupon.limitPlanIds.contains(planId)) continue;
        if (!coupon.limitPeriods.isEmpty() && !coupon.limitPeriods.contains(priceKey)) continue;
        // Among equal discounts the first in the wallet's order.
        const qint64 discount = couponDiscount(coupon, amount);
        // With an amount of 10000, a 10 percent coupon and a fixed one of 1000 both take off 1000,
        // so the strict comparison keeps the earlier.
        if (!best || discount > bestDiscount) {
            best = coupon;
            bestDiscount = discount;
        }
    }
    // The first fitting coupon is taken even when it takes off 0, so that case is turned into none
    // here.
    if (!best || bestDiscount <= 0) return std::nullopt;
    return best;
}

std::optional<QStringList> CouponWalletController::loadAnnouncedCodes() const {
    const QString key = QString::fromLatin1(kAnnouncedCodesKey);
    // None and an empty list differ for announceNewCoupons: none makes a silent first pass, an
    // empty list lets the available coupons count as new.
    if (!m_storage.contains(key)) return std::nullopt;
    QStringList codes;
    // A value of another type reads as no text (and is dropped by the store).
    const std::string text = m_storage.getString(key).toStdString();
    // With exceptions off, malformed text parses to a discarded value, which is no array and so
    // ends as an empty list.
    const WireJson list = WireJson::parse(text, nullptr, false);
    if (!list.is_array()) return codes;
    for (const WireJson& entry : list) {
        // Entries are read as texts; a number stands for its decimal form.
        QString code;
        if (entry.is_string())
            code = entry.get<QString>();
        else if (entry.is_number() || entry.is_boolean())
            code = QString::fromStdString(entry.dump());
        else
            continue;
        if (!codes.contains(code)) codes.append(code);
    }
    return codes;
}

QCoro::Task<> CouponWalletController::saveAnnouncedCodes(QStringList codes) {
    // The oldest codes stand in front and go first: of 83 codes the first 3 are dropped.
    if (codes.size() > kAnnouncedCodesLimit) codes = codes.mid(codes.size() - kAnnouncedCodesLimit);
    WireJson list = WireJson::array();
    for (const QString& code : std::as_const(codes)) list.push_back(WireJson(code));
    try {
        // The list is stored as a text holding JSON, the form loadAnnouncedCodes fetches with
        // getString and parses again.
        QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kAnnouncedCodesKey), WireJson(list.dump()));
        co_await writing;
    } catch (...) {
        // The store logged the failed persist; the codes stay in memory.
    }
}

QCoro::Task<> CouponWalletController::recordAnnouncedCode(QString code) {
    QStringList codes = loadAnnouncedCodes().value_or(QStringList());
    if (codes.contains(code)) co_return;
    codes.append(code);
    QCoro::Task<> saving = saveAnnouncedCodes(std::move(codes));
    co_await saving;
}

QCoro::Task<> CouponWalletController::announceNewCoupons() {
    // Before a load the wallet is empty; recording that as the first pass would make coupons the
    // user already holds look new later.
    if (!m_loaded) co_return;
    QList<Coupon> available;
    for (const Coupon& coupon : m_wallet.coupons)
        if (isCouponAvailable(coupon)) available.append(coupon);
    const std::optional<QStringList> announced = loadAnnouncedCodes();
    if (!announced) {
        // The first pass: what the wallet holds now counts as known.
        QStringList codes;
        for (const Coupon& coupon : std::as_const(available)) codes.append(coupon.code);
        QCoro::Task<> saving = saveAnnouncedCodes(std::move(codes));
        co_await saving;
        co_return;
    }
    QList<Coupon> fresh;
    QStringList codes = *announced;
    for (const Coupon& coupon : std::as_const(available)) {
        if (codes.contains(coupon.code)) continue;
        fresh.append(coupon);
        // Adding the code at once also keeps a second coupon with the same code out of this pass.
        codes.append(coupon.code);
    }
    if (fresh.isEmpty()) co_return;
    // All new codes are stored, though one coupon is shown, and before the dialog opens, so
    // closing the program meanwhile does not lose the record.
    QCoro::Task<> saving = saveAnnouncedCodes(std::move(codes));
    co_await saving;
    QCoro::Task<> showing = ActivityUi::showWalletCouponDialog(pickFeaturedCoupon(fresh));
    co_await showing;
}

#include "moc_coupon_wallet_controller.cpp"
