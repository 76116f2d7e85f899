#pragma once

#include <QList>
#include <QWidget>

class CooldownRefreshView;
class IconBadgeButton;
struct CouponTile;
class CouponTileView;
class CouponWalletController;
class IllustratedEmptyState;
class LoadErrorView;
class PlainTextView;
class QScrollArea;
class QVBoxLayout;
class SettingsPageScaffold;
class SkeletonBlock;
class UnusableSectionHeader;

// "/coupon-wallet": the signed-in user's coupons and gift cards, refreshed
// on every opening, by a pull (once a minute) and after the redeem sheet its
// gift button opens (while the site has gift cards on). While the first load runs
// it shows placeholders, after a failed first load the error with a retry;
// otherwise the usable items, then the others behind a header that opens
// and closes them. A tap copies the item's code; an available coupon also
// takes the user back to the shell's plans tab.
class CouponWalletPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 1280;
    static constexpr int kSkeletonCount = 3;
    static constexpr int kSkeletonHeight = 76;
    static constexpr qreal kSkeletonRadius = 12;

    explicit CouponWalletPage(CouponWalletController& controller, QWidget* parent = nullptr);

    bool showUnusable() const { return m_showUnusable; }

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The redeem button of the title bar; null while the site has gift cards off.
    IconBadgeButton* redeemButton() const;
    // What the body shows now; empty or null when it shows something else.
    QList<SkeletonBlock*> skeletons() const { return m_skeletons; }
    LoadErrorView* errorView() const { return m_error; }
    IllustratedEmptyState* emptyState() const { return m_empty; }
    PlainTextView* usableLabel() const { return m_usableLabel; }
    PlainTextView* noneUsableText() const { return m_noneUsable; }
    UnusableSectionHeader* unusableHeader() const { return m_unusableHeader; }
    QList<CouponTileView*> usableTiles() const { return m_usableTiles; }
    QList<CouponTileView*> unusableTiles() const { return m_unusableTiles; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void clearBody();
    void toggleUnusable();
    void onTileTapped(const CouponTile& tile);
    void refreshRedeemButton();

    CouponWalletController& m_controller;
    SettingsPageScaffold* m_scaffold;
    QScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    QVBoxLayout* m_list;
    IconBadgeButton* m_redeem;
    bool m_showUnusable = false;
    bool m_rebuildPending = false;
    QList<SkeletonBlock*> m_skeletons;
    // Each set while the body shows it, else null.
    LoadErrorView* m_error = nullptr;
    IllustratedEmptyState* m_empty = nullptr;
    PlainTextView* m_usableLabel = nullptr;
    PlainTextView* m_noneUsable = nullptr;
    UnusableSectionHeader* m_unusableHeader = nullptr;
    QList<CouponTileView*> m_usableTiles;
    QList<CouponTileView*> m_unusableTiles;
};

// The route's page over the registered coupon wallet; nullptr while it is
// not registered (a router on its own).
QWidget* createCouponWalletPage();
