#pragma once

#include "account/per_user_service.h"
#include "core/async.h"
#include "shop/coupon_repository.h"
#include "shop/coupon_wallet.h"
#include "shop/coupon_wallet_interface.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class CouponApi;
class LocalStorage;

// The signed-in user's coupon wallet for the whole run. Concurrent
// refreshes share the one that runs; a reset (the session clear) empties
// the state and raises the generation, so a refresh that outlives it
// changes nothing.
class CouponWalletController : public QObject, public CouponWalletInterface, public PerUserService {
    Q_OBJECT
    Q_PROPERTY(CouponWallet wallet READ wallet NOTIFY walletChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A load succeeded since the last reset.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // The user text of the last failure while nothing was loaded.
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    // Belongs to the start-up coupon announcement; removed by a reset.
    static constexpr char kAnnouncedCodesKey[] = "coupon.announced_codes";
    static constexpr int kAnnouncedCodesLimit = 80;

    CouponWalletController(CouponApi& api, LocalStorage& storage, QObject* parent = nullptr);

    const CouponWallet& wallet() const { return m_wallet; }
    bool loading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether a refresh is running (later callers join it).
    bool isRefreshing() const { return m_inFlight.isRunning(); }
    quint64 generation() const { return m_generation; }

    // Joins the running refresh or starts one; never fails. A failure is
    // logged; before any success it becomes the error text, after one the
    // wallet and error stay as they were.
    QCoro::Task<> refresh() override;
    // The session's end: a new generation, the running refresh forgotten,
    // the empty wallet, both flags off, no error, and the announced codes
    // removed from storage.
    void reset() override;

    // The available coupon of the wallet that takes the most off `amount`
    // for the plan and period (price key): lists that are empty or name them.
    // None when no coupon fits or the best takes nothing off.
    std::optional<Coupon> bestCouponFor(const QString& priceKey, qint64 planId, qint64 amount) const;

    // The start-up announcement of coupons new to this machine, after a
    // refresh: nothing until the wallet has loaded; the first pass (no codes
    // stored yet) records the available coupons' codes and shows nothing;
    // later passes store the codes of the available coupons not recorded
    // yet after the recorded ones and show the wallet coupon dialog for the
    // featured one of them. Completes when the dialog has closed.
    QCoro::Task<> announceNewCoupons();
    // The recorded codes, oldest first; none when "coupon.announced_codes"
    // was never written; empty when it is not a JSON list of texts.
    std::optional<QStringList> loadAnnouncedCodes() const;
    // Stores the last kAnnouncedCodesLimit of `codes` (in order) as a JSON list.
    QCoro::Task<> saveAnnouncedCodes(QStringList codes);
    // Adds `code` after the recorded codes unless it is recorded already.
    QCoro::Task<> recordAnnouncedCode(QString code);

signals:
    void walletChanged(const CouponWallet& wallet);
    void loadingChanged(bool loading);
    void loadedChanged(bool loaded);
    void errorChanged(const std::optional<QString>& error);

private:
    static QCoro::Task<> runRefresh(QPointer<CouponWalletController> self);
    void setWallet(CouponWallet wallet);
    void setLoading(bool loading);
    void setLoaded(bool loaded);
    void setError(std::optional<QString> error);

    CouponRepository m_repository;
    LocalStorage& m_storage;
    CouponWallet m_wallet;
    bool m_loading = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
    // Joins only a refresh that still runs: no window after it ends.
    SingleFlight<> m_inFlight{std::chrono::milliseconds(0)};
    quint64 m_generation = 0;
};
