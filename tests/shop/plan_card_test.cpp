// The plan card and the plan list: the expanded parts, the period picker
// and its savings, the buy section, the flash, the badges, and the list's
// one open card, column switch and follow of the current plan.
#include "plans_ui_fixture.h"

#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/skeleton_block.h"
#include "shop/ui/period_option_grid.h"
#include "shop/ui/period_option_tile.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/plan_card_header.h"
#include "shop/ui/plan_list.h"
#include "shop/ui/plan_period_picker.h"
#include "shop/ui/plan_stats_row.h"
#include "shop/ui/plans_icons.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace {

// Lets a test state just the members it cares about and leaves the rest to the defaults of
// Plan::fromJson.
Plan planOf(const char* json) {
    return Plan::fromJson(parseWire(json));
}

// Returns keys in cell order, so one comparison covers which statistics are shown and how they are
// arranged, independent of the language.
QStringList labelsOf(const QList<PlanStatCell>& cells) {
    QStringList labels;
    for (const PlanStatCell& cell : cells) labels << cell.labelKey;
    return labels;
}

// Reads what the header holds at this moment, so calling it again after a wallet change shows
// whether the badges were updated.
QList<PlanBadge::Kind> badgeKinds(const PlanCard* card) {
    QList<PlanBadge::Kind> kinds;
    for (const PlanBadge& badge : card->header()->badges()) kinds << badge.kind;
    return kinds;
}

// One card at a time in the window, 480 wide.
class PlanCardTest : public PlansUiTest {
protected:
    // Replaces the previous card, so pointers a test took from it, such as tiles or the grid, are
    // no longer valid afterwards. The height is set again after settling, because the card may ask
    // for a different one once pending events have run.
    PlanCard* show(const char* json, bool expanded = true, PlanCheckoutOpener opener = {},
                   PlanCatalogController* catalog = nullptr) {
        delete card;
        card = new PlanCard(planOf(json), expanded, {}, std::move(opener), catalog, window.get());
        card->setGeometry(20, 20, 480, card->heightForWidth(480));
        card->show();
        settle();
        card->setGeometry(20, 20, 480, card->heightForWidth(480));
        return card;
    }
    // The card goes before the fixture is torn down, because its destructor removes its entry from
    // the catalogue it was given, and that catalogue must still exist then.
    void TearDown() override {
        delete card;
        card = nullptr;
        PlansUiTest::TearDown();
    }

    // Becomes null when the card is destroyed, so a test may delete the card itself and the later
    // deletes in show and TearDown do nothing.
    QPointer<PlanCard> card;
};

TEST_F(PlanCardTest, AOneTimePlanHasNoPickerTotalTrafficNeverExpiresAndTheLifetimeLabel) {
    // A price of 0 is not an offer, so the one-time price is the sole period left. It is selected
    // without a choice, and the picker is absent rather than empty.
    show(R"({"id": 7, "transfer_enable": 50, "device_limit": 3, "month_price": 0, "onetime_price": 29900})", true,
         [](Plan, PeriodKey, qint64, QColor) -> QCoro::Task<> { co_return; });
    EXPECT_EQ(card->selectedPeriod(), PeriodKey::forever_);
    EXPECT_EQ(card->periodPicker(), nullptr);
    ASSERT_NE(card->statsRow(), nullptr);
    EXPECT_EQ(labelsOf(card->statsRow()->cells()),
              (QStringList{"plans.stat.traffic_total", "plans.stat.concurrent", "plans.stat.validity"}));
    EXPECT_EQ(card->statsRow()->cells().last().value, tr("plans.stat.never"));
    ASSERT_NE(card->buyButton(), nullptr);
    EXPECT_EQ(card->buyButton()->periodLabel(), tr("plans.pack.forever"));
    EXPECT_EQ(card->buyButton()->price(), 29900);
    // The price text joins money and period: 29900 hundredths become ¥299.00.
    EXPECT_EQ(card->buyButton()->priceText(), QStringLiteral("¥299.00 · ") + tr("plans.pack.forever"));
}

TEST_F(PlanCardTest, TwoPeriodsAreFullWidthTilesAndThreeOrMoreATwoColumnGrid) {
    show(R"({"id": 1, "month_price": 990, "year_price": 9600})");
    ASSERT_NE(card->periodPicker(), nullptr);
    // With two periods the picker holds its tiles directly and has no grid, so they are reached
    // through the picker's own list.
    EXPECT_EQ(card->periodPicker()->grid(), nullptr);
    ASSERT_EQ(card->periodPicker()->tiles().size(), 2);
    for (PeriodOptionTile* tile : card->periodPicker()->tiles()) {
        EXPECT_FALSE(tile->isCompact());
        EXPECT_EQ(tile->width(), card->periodPicker()->width());
    }

    show(R"({"id": 1, "month_price": 990, "quarter_price": 2700, "year_price": 9600})");
    PeriodOptionGrid* grid = card->periodPicker()->grid();
    ASSERT_NE(grid, nullptr);
    const QList<PeriodOptionTile*> tiles = grid->tiles();
    ASSERT_EQ(tiles.size(), 3);
    for (PeriodOptionTile* tile : tiles) EXPECT_TRUE(tile->isCompact());
    // Table order, two to a row, 8 apart; the odd last tile keeps the first cell.
    EXPECT_EQ(tiles[0]->option().key, PeriodKey::month);
    EXPECT_EQ(tiles[2]->option().key, PeriodKey::year);
    // In Qt right() is x + width - 1, hence the extra 1: a tile at 0 that is 100 wide has right()
    // 99, and a neighbour at 108 gives a gap of 8. The row distance further down uses bottom() in
    // the same way.
    EXPECT_EQ(tiles[1]->x() - tiles[0]->geometry().right() - 1, PeriodOptionGrid::kGap);
    EXPECT_EQ(tiles[2]->x(), 0);
    EXPECT_EQ(tiles[2]->width(), tiles[0]->width());
    EXPECT_EQ(tiles[2]->y(), tiles[0]->geometry().bottom() + 1 + PeriodOptionGrid::kGap);
}

TEST_F(PlanCardTest, SavingsChipsShowOnlyWithTheFlagAndAboveTwoPercent) {
    struct Case {
        const char* name;
        const char* plan;
        bool flag;
        QList<std::optional<QString>> chips;
    };
    const auto save = [](int pct) { return std::optional<QString>(tr("plans.save", "pct", QString::number(pct))); };
    // Savings compare a period with the same number of single months. A quarter at 2700 against
    // 3000 saves 10%, a year at 9600 against 12000 saves 20%, and 2950 against 3000 saves 1.67%,
    // which is too little for a chip. The month is the yardstick and has none.
    const Case cases[] = {
        {"month, quarter, year",
         R"({"id": 1, "month_price": 1000, "quarter_price": 2700, "year_price": 9600})",
         true,
         {std::nullopt, save(10), save(20)}},
        {"flag absent",
         R"({"id": 1, "month_price": 1000, "quarter_price": 2700, "year_price": 9600})",
         false,
         {std::nullopt, std::nullopt, std::nullopt}},
        {"1.67 %", R"({"id": 1, "month_price": 1000, "quarter_price": 2950})", true, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the card is made, so the card is built under the flag of its own case.
        showDiscountLabel(c.flag);
        show(c.plan);
        QList<std::optional<QString>> chips;
        for (PeriodOptionTile* tile : card->periodPicker()->tiles()) chips << tile->savingsText();
        EXPECT_EQ(chips, c.chips);
    }
}

TEST_F(PlanCardTest, ChoosingAPeriodChangesTheStatisticsAndFadesInTheNewPrice) {
    show(R"({"id": 1, "month_price": 990, "quarter_price": 2700, "year_price": 9600})");
    // Guards the rest of the test: the click must move the selection away from the year, not
    // confirm what was already chosen.
    EXPECT_EQ(card->selectedPeriod(), PeriodKey::year) << "the preferred period";
    PeriodOptionTile* quarter = card->periodPicker()->tiles().at(1);
    click(quarter);
    // Selection, price and statistics change at once on the click. What takes time is the drawing,
    // sampled below.
    EXPECT_EQ(card->selectedPeriod(), PeriodKey::quarter);
    EXPECT_EQ(card->buyButton()->price(), 2700);
    EXPECT_EQ(card->statsRow()->cells().last().value, tr("plans.stat.months", "n", "3"));
    // Halfway through the price fade both animations must lie strictly between their ends, which
    // fails if either one jumps.
    settle(PlanBuyButton::kPriceFade / 2);
    EXPECT_GT(card->buyButton()->priceFade(), 0.0);
    EXPECT_LT(card->buyButton()->priceFade(), 1.0);
    EXPECT_GT(quarter->selection(), 0.0);
    EXPECT_LT(quarter->selection(), 1.0);
    // Added to the time already spent, this has to bring both animations to their end before the
    // exact values are compared.
    settle(PeriodOptionTile::kSelectDuration);
    EXPECT_EQ(card->buyButton()->priceFade(), 1.0);
    EXPECT_EQ(quarter->selection(), 1.0);
    EXPECT_EQ(quarter->borderWidth(), PeriodOptionTile::kSelectedBorder);
    EXPECT_EQ(card->periodPicker()->tiles().at(2)->selection(), 0.0);

    // A new plan object keeps a period it still prices, else takes the preferred one.
    card->setPlan(planOf(R"({"id": 1, "name": "Renamed", "month_price": 990, "quarter_price": 2500})"));
    // The quarter is still priced in the new plan, so it stays selected, but its price has to come
    // from the new object.
    EXPECT_EQ(card->selectedPeriod(), PeriodKey::quarter);
    EXPECT_EQ(card->buyButton()->price(), 2500);
    // The quarter is gone here, so the card falls back to its preferred period, which is the half
    // year and not the first one listed.
    card->setPlan(planOf(R"({"id": 1, "month_price": 990, "half_year_price": 5000})"));
    EXPECT_EQ(card->selectedPeriod(), PeriodKey::halfYear);
}

TEST_F(PlanCardTest, TheOwnPlanThatCannotBeRenewedIsDisabledWithItsNote) {
    // Without a loaded user there would be no own plan to compare with. The cases rely on plan 3
    // being the user's.
    loadUser();
    // An opener that finishes at once is enough: its presence is what enables the button, so
    // renewal stays the one thing that differs between cases.
    const auto opener = [](Plan, PeriodKey, qint64, QColor) -> QCoro::Task<> { co_return; };
    struct Case {
        const char* name;
        const char* plan;
        bool enabled;
        bool note;
    };
    // Two conditions must meet to block the purchase: the plan is the user's own and renew is 0.
    // The other two cases each lift one of them.
    const Case cases[] = {
        {"own plan, renew 0", R"({"id": 3, "renew": 0, "month_price": 1800})", false, true},
        {"own plan, renew 1", R"({"id": 3, "renew": 1, "month_price": 1800})", true, false},
        {"another plan, renew 0", R"({"id": 4, "renew": 0, "month_price": 1800})", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.plan, true, opener);
        EXPECT_EQ(card->buyButton()->isTapEnabled(), c.enabled);
        EXPECT_EQ(card->buyButton()->drawnOpacity(), c.enabled ? 1.0 : PlanBuyButton::kDisabledOpacity);
        // Ends the test on a mismatch, since the note is dereferenced right after when one is
        // expected.
        ASSERT_EQ(card->notRenewableNote() != nullptr, c.note);
        if (c.note) {
            EXPECT_EQ(card->notRenewableNote()->text(), tr("plans.renew.notRenewable"));
            EXPECT_GT(card->notRenewableNote()->y(), card->buyButton()->y());
        }
    }
    // Without a checkout to open every buy button is drawn disabled.
    show(R"({"id": 4, "renew": 1, "month_price": 1800})");
    EXPECT_FALSE(card->buyButton()->isTapEnabled());
    EXPECT_EQ(card->buyButton()->drawnOpacity(), PlanBuyButton::kDisabledOpacity);
}

TEST_F(PlanCardTest, BuyOpensTheCheckoutBusyAndClearsBusyHoweverItEnds) {
    struct Opened {
        qint64 planId;
        PeriodKey period;
        qint64 price;
        QColor accent;
    };
    QList<Opened> opened;
    bool fail = false;
    // The opener records its call before it suspends, then stays pending for 500 ms so the busy
    // state can be observed. fail is read after the wait, so its value at that moment decides the
    // outcome, and both captured locals have to outlive the coroutine.
    const auto opener = [&opened, &fail](Plan plan, PeriodKey period, qint64 price, QColor accent) -> QCoro::Task<> {
        opened.append({plan.id, period, price, accent});
        co_await TimerService::instance().sleepFor(500ms);
        if (fail) throw std::runtime_error("checkout failed");
    };
    show(R"({"id": 4, "renew": 1, "month_price": 3800, "year_price": 38800})", true, opener);
    click(card->buyButton());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].planId, 4);
    EXPECT_EQ(opened[0].period, PeriodKey::year);
    EXPECT_EQ(opened[0].price, 38800);
    // The checkout gets the end colour of the gradient for plan 4, so it can match the card it was
    // opened from.
    EXPECT_EQ(opened[0].accent, cardGradientFor(4, false).to);
    EXPECT_TRUE(card->isBusy());
    EXPECT_TRUE(card->buyButton()->isBusy());
    click(card->buyButton());
    EXPECT_EQ(opened.size(), 1) << "busy: a second press does nothing";
    // Longer than the opener's 500 ms, so the checkout has ended when the busy state is checked
    // again.
    settle(600ms);
    EXPECT_FALSE(card->isBusy());
    EXPECT_FALSE(card->buyButton()->isBusy());

    fail = true;
    // buy() is called directly here because a click offers no task to inspect, whereas the probe
    // keeps the exception for the checks below.
    TaskProbe<void> buying(card->buy());
    EXPECT_TRUE(card->isBusy());
    settle(600ms);
    ASSERT_TRUE(buying.hasFailed()) << "the checkout's error passes on";
    EXPECT_THROW(buying.result(), std::runtime_error);
    // Busy has to be cleared on the error path too, otherwise the button would stay blocked after
    // one failed checkout.
    EXPECT_FALSE(card->isBusy());
    // One call came from the first click and one from buy(). The press made while busy must not
    // have added a third.
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(PlanCardTest, TheFlashRunsTwiceForwardAndBackWhenTheRequestNamesItsPlan) {
    PlanCatalogController& plans = catalogue();
    show(R"({"id": 4, "month_price": 3800})", false, {}, &plans);
    // The card enters itself in the catalogue under its plan id, which is how other code can find
    // the card shown for a plan.
    EXPECT_EQ(plans.cardContexts().value(4).data(), card.data()) << "on screen";
    plans.setFlashRequest(12);
    settle(100ms);
    EXPECT_FALSE(card->isFlashing()) << "another plan's request";

    // The trace starts right after the request and covers 3000 ms, long enough for both runs to
    // finish, so the rest values can be checked directly afterwards.
    plans.setFlashRequest(4);
    const FlashTrace trace = traceFlash(card, 3000ms);
    EXPECT_EQ(trace.peaks, 2);
    EXPECT_GT(trace.highest, 0.95);
    EXPECT_TRUE(trace.wideBorder);
    // The flash must return exactly to zero and to the thin border, not stop near them, or a trace
    // of it would remain on the card.
    EXPECT_EQ(card->flashValue(), 0.0);
    EXPECT_FALSE(card->isFlashing());
    EXPECT_EQ(card->borderWidth(), 0.8) << "collapsed at rest";

    delete card;
    EXPECT_FALSE(plans.cardContexts().contains(4)) << "gone from the screen";
}

TEST_F(PlanCardTest, AReplacedCardLeavesTheNewOneOnScreen) {
    PlanCatalogController& plans = catalogue();
    show(R"({"id": 4, "month_price": 3800})", false, {}, &plans);
    // Made while the old card still exists, so both briefly claim plan 4 and the later one takes
    // the entry. Deleting the old card must then leave that entry alone. A removal by plan id
    // without checking whose entry it is would lose the successor.
    auto* successor = new PlanCard(planOf(R"({"id": 4, "month_price": 3800})"), false, {}, {}, &plans, window.get());
    delete card;
    EXPECT_EQ(plans.cardContexts().value(4).data(), successor);
    // This card is not held by the fixture's pointer, so the test deletes it itself, which also
    // shows that the rightful holder does clear the entry.
    delete successor;
    EXPECT_FALSE(plans.cardContexts().contains(4));
}

TEST_F(PlanCardTest, ThePartnerCardShowsItsDiscountAndRebateInChipsAndStatistics) {
    show(R"({"id": 11, "plan_type": 1, "promoter_discount": 20, "promoter_commission_rate": 30,
             "month_price": 2500, "year_price": 24000})",
         false);
    // Chip texts are a translated label, a space and the percentage, in the order discount, then
    // rebate.
    EXPECT_EQ(card->header()->shownChips(),
              (QStringList{tr("plans.membership.discount") + " 20%", tr("plans.membership.rebate") + " 30%"}));
    card->setExpanded(true);
    // The margin of 50 ms lets the expansion finish, so the chevron and the expansion can be
    // compared with exactly 1.0.
    settle(PlanCard::kExpandDuration + 50ms);
    EXPECT_TRUE(card->header()->shownChips().isEmpty()) << "chips only while collapsed";
    // For the partner plan, discount and rebate take the places that traffic and concurrent
    // devices have on a pack.
    EXPECT_EQ(labelsOf(card->statsRow()->cells()),
              (QStringList{"plans.stat.discount", "plans.stat.rebate", "plans.stat.validity"}));
    EXPECT_EQ(card->header()->chevronTurn(), 1.0);
    EXPECT_EQ(card->expansion(), 1.0);
}

TEST_F(PlanCardTest, APlanWithoutAPricedPeriodDrawsNothing) {
    // A price of 0 and a null price are treated alike. The card still exists, but asks for no
    // height and so takes up no space.
    show(R"({"id": 9, "month_price": 0, "onetime_price": null})");
    EXPECT_TRUE(card->drawsNothing());
    EXPECT_EQ(card->heightForWidth(480), 0);
}

// A list of cards in a scroll view, over the catalogue.
class PlanListTest : public PlansUiTest {
protected:
    // The first call builds the scroll view and the list, and later calls give new content to that
    // same list, which is how tests simulate a reload. The kind is derived from the key: one that
    // starts with "pack" means packs, any other means partner plans.
    PlanList* showList(QList<Plan> plans, const QString& key = QStringLiteral("pack-subscription"),
                       std::optional<qint64> current = std::nullopt, PageState status = PageState::loaded) {
        if (!list) {
            scroll = new QScrollArea(window.get());
            scroll->setWidgetResizable(true);
            scroll->setGeometry(0, 0, 768, 600);
            list = new PlanList(catalogue(), {});
            scroll->setWidget(list);
            scroll->show();
        }
        list->setContent(status, key.startsWith(u"pack") ? PlanKind::pack : PlanKind::partner, std::move(plans), key,
                         current);
        settle();
        return list;
    }
    // Plans are parsed anew on each call, so a repeated showList hands over new objects with equal
    // content. The ids skip 2, so an index is not an id: cards[1] is plan 3 and cards[2] is plan
    // 4.
    QList<Plan> packs() const {
        return {planOf(R"({"id": 1, "month_price": 990})"), planOf(R"({"id": 3, "month_price": 1800})"),
                planOf(R"({"id": 4, "month_price": 3800})"), planOf(R"({"id": 5, "month_price": 4800})"),
                planOf(R"({"id": 6, "month_price": 5800})")};
    }

    // The window owns the scroll area and the scroll area owns the list, so neither is deleted
    // here. These pointers turn null when their owner destroys them.
    QPointer<QScrollArea> scroll;
    QPointer<PlanList> list;
};

TEST_F(PlanListTest, TappingAHeaderExpandsItsCardAndCollapsesTheOther) {
    showList(packs());
    PlanCatalogController& plans = catalogue();
    const QList<PlanCard*> cards = list->cards();
    ASSERT_EQ(cards.size(), 5);
    for (PlanCard* card : cards) EXPECT_FALSE(card->isExpanded());
    click(cards[0]->header());
    // The open card is remembered in the catalogue under the tab's key, by plan id, and not by its
    // position in the list.
    EXPECT_EQ(plans.selectedByTab().value("pack-subscription"), 1);
    click(cards[2]->header());
    EXPECT_EQ(plans.selectedByTab().value("pack-subscription"), 4);
    // The expanded state flips with the click, while the height follows over time, so geometry is
    // checked only after the wait below.
    EXPECT_FALSE(cards[0]->isExpanded());
    EXPECT_TRUE(cards[2]->isExpanded());
    settle(PlanCard::kExpandDuration + 50ms);
    EXPECT_EQ(cards[2]->height(), cards[2]->heightForWidth(cards[2]->width()));
    EXPECT_GT(cards[2]->height(), cards[2]->header()->height() + cards[2]->buyButton()->height()) << "grown";
    // The card below must have moved down by the full growth, with the usual gap kept.
    EXPECT_EQ(cards[3]->y(), cards[2]->geometry().bottom() + 1 + PlanList::kCardGap);
    EXPECT_GE(list->height(), cards.last()->geometry().bottom() + 1) << "the list holds its cards";
    click(cards[2]->header());
    // Closing the open card leaves -1 under the tab's key, a value that matches none of these
    // plans.
    EXPECT_EQ(plans.selectedByTab().value("pack-subscription"), -1);
    EXPECT_FALSE(cards[2]->isExpanded());

    // The entry survives a reload that keeps the plan and goes with one that drops it.
    click(cards[1]->header());
    showList(packs());
    EXPECT_TRUE(list->cardFor(3)->isExpanded());
    // Plan 3 is missing from this reload. Its selection must not pass to whichever card now stands
    // in its position.
    showList({packs()[0], packs()[2]});
    EXPECT_EQ(list->cardFor(3), nullptr);
    for (PlanCard* card : list->cards()) EXPECT_FALSE(card->isExpanded());
}

TEST_F(PlanListTest, ACouponLimitedToPlansThreeAndFiveBadgesOnlyThoseCards) {
    // The second coupon is available but has an empty plan list. It must not put a badge on any
    // card, otherwise the plans outside 3 and 5 would fail below.
    stack.serviceWallet().coupons = FakeJson::parse(R"([
        {"code": "FOR35", "type": 1, "value": 500, "state": "available", "limit_plan_ids": [3, 5], "limit_period": []},
        {"code": "ANY", "type": 2, "value": 10, "state": "available", "limit_plan_ids": [], "limit_period": []}])");
    // The refresh is driven to its end before the list is shown, so the cards find the coupons
    // already loaded.
    stack.drive(stack.wallet->refresh());
    showList(packs());
    for (PlanCard* card : list->cards()) {
        const bool badged = card->plan().id == 3 || card->plan().id == 5;
        EXPECT_EQ(badgeKinds(card).contains(PlanBadge::Kind::coupon), badged) << card->plan().id;
    }
    // The badges follow the wallet.
    stack.serviceWallet().coupons = FakeJson::array();
    // showList is not called again: the existing cards have to drop their badges in response to
    // the wallet alone.
    stack.drive(stack.wallet->refresh());
    for (PlanCard* card : list->cards()) EXPECT_FALSE(badgeKinds(card).contains(PlanBadge::Kind::coupon));
}

TEST_F(PlanListTest, TheListShowsTheSkeletonWhileLoadingAndTheEmptyStateByKind) {
    // No plans are passed here either, so the status decides between the placeholders and the
    // empty state.
    showList({}, QStringLiteral("pack-subscription"), std::nullopt, PageState::loading);
    ASSERT_EQ(list->skeletons().size(), PlanList::kSkeletonCount);
    for (SkeletonBlock* block : list->skeletons()) EXPECT_EQ(block->height(), PlanList::kSkeletonHeight);
    EXPECT_EQ(list->skeletons()[1]->y() - list->skeletons()[0]->geometry().bottom() - 1, PlanList::kSkeletonGap);

    showList({}, QStringLiteral("pack-subscription"));
    // The placeholders have to be gone once loading is over, even though there are no cards to
    // replace them.
    EXPECT_TRUE(list->skeletons().isEmpty());
    ASSERT_NE(list->emptyState(), nullptr);
    EXPECT_EQ(list->emptyState()->titleView()->text(), tr("plans.empty"));
    showList({}, QStringLiteral("partner"));
    ASSERT_NE(list->emptyState(), nullptr);
}

TEST_F(PlanListTest, ANewIdentityFadesTheOldColumnOutAndTheNewOneIn) {
    showList(packs(), QStringLiteral("pack-subscription"), 1);
    // Keeps watch on one particular card. It has to survive the reload with the same identity and
    // be destroyed after the switch.
    QPointer<PlanCard> before = list->cardFor(3);
    showList(packs(), QStringLiteral("pack-subscription"), 1);
    EXPECT_FALSE(list->isSwitching()) << "the same identity keeps its cards";
    EXPECT_EQ(list->cardFor(3), before.data());

    // Called directly because showList settles before it returns, and the switch should be checked
    // before any of its time has passed.
    list->setContent(PageState::loaded, PlanKind::pack, {packs()[0]}, QStringLiteral("pack-lifetime"), 1);
    EXPECT_EQ(list->identity(), QStringLiteral("pack-lifetime#1"));
    EXPECT_TRUE(list->isSwitching());
    // Halfway through, the value must lie strictly between 0 and 1, which shows a gradual change
    // and not a jump.
    settle(PlanList::kSwitchDuration / 2);
    EXPECT_GT(list->switchValue(), 0.0);
    EXPECT_LT(list->switchValue(), 1.0);
    settle(PlanList::kSwitchDuration);
    EXPECT_FALSE(list->isSwitching());
    EXPECT_EQ(list->cards().size(), 1);
    // The old column's cards are destroyed once the switch has ended, so pointers to them must not
    // be kept across it.
    EXPECT_TRUE(before.isNull()) << "a new column has new cards";
}

TEST_F(PlanListTest, ANewCurrentPlanOfTheListIsScrolledIntoViewAndFlashed) {
    showList(packs(), QStringLiteral("pack-subscription"), 1);
    PlanCatalogController& plans = catalogue();
    // A short view, so the last card lies below it.
    scroll->resize(768, 300);
    settle();
    // The view must start at the top, otherwise a later value above 0 would not prove that the
    // list had scrolled.
    ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
    showList(packs(), QStringLiteral("pack-subscription"), 6);
    settle(PlanList::kFollowScroll / 2);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "moving";
    // The flash request follows the scroll and a pause, so the wait covers both with 100 ms to
    // spare and still ends while the flash is running.
    settle(PlanList::kFollowScroll + PlanList::kFollowPause + 100ms);
    EXPECT_EQ(plans.flashRequest(), 6);
    PlanCard* six = list->cardFor(6);
    // Measured relative to the viewport, where 0 is the top visible line, so the two bounds
    // together mean the card is entirely in view.
    const int top = six->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + six->height(), scroll->viewport()->height());
    EXPECT_TRUE(six->isFlashing());

    // Not followed: a plan of another list, and the same plan again.
    plans.setFlashRequest(std::nullopt);
    // Plan 42 is not in this list, so there is no card to scroll to. The request was cleared
    // before, which makes a new one visible as a value.
    showList(packs(), QStringLiteral("pack-subscription"), 42);
    settle(800ms);
    EXPECT_EQ(plans.flashRequest(), std::nullopt);
}

}  // namespace
