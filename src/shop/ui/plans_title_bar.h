#pragma once

#include <QPointer>
#include <QWidget>

class CooldownRefreshButton;
class DiscountPill;
class IconBadgeButton;
class PlainTextView;
class PlanCatalogController;

// The plans tab's title bar: a small mark in the brand gradient and
// "plans.title"; then the discount pill (while the user has a discount),
// the coupons button with the usable count (while the coupon wallet is
// registered; it opens "/coupon-wallet"), the redeem button (while the site
// has gift cards on), the refresh button (the catalogue's reload, 60 s) and
// the help button (the plans help sheet).
// Each follows its source as it changes.
class PlansTitleBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 60;
    static constexpr int kSidePadding = 16;
    static constexpr int kActionGap = 6;

    explicit PlansTitleBar(PlanCatalogController& catalog, QWidget* parent = nullptr);

    PlainTextView* title() const { return m_title; }
    // Null while not shown.
    DiscountPill* discountPill() const;
    IconBadgeButton* couponsButton() const;
    IconBadgeButton* redeemButton() const;
    CooldownRefreshButton* refreshButton() const { return m_refresh; }
    IconBadgeButton* helpButton() const { return m_help; }

    // The screen centres its body at most `maxWidth` wide inside
    // `horizontalPadding`: in a wider window the bar moves in with it, so its
    // mark, title and buttons stand over the body.
    void setContentColumn(int maxWidth, int horizontalPadding);
    // The brand mark before the title.
    QRect markRect() const;

    // Opens the discount sheet for the user's info now.
    void openDiscountSheet();
    // The redeem action: the redeem sheet, then the wallet's refresh.
    void redeem();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place();
    int inset() const;

    QPointer<PlanCatalogController> m_catalog;
    PlainTextView* m_title;
    DiscountPill* m_pill;
    IconBadgeButton* m_coupons;
    IconBadgeButton* m_redeem;
    CooldownRefreshButton* m_refresh;
    IconBadgeButton* m_help;
    int m_columnWidth = 0;
    int m_columnPadding = 0;
};
