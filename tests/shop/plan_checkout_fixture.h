/*
 * Fixture for tests that drive the plan checkout from the call that opens it to the pushed route.
 * It adds the site configuration to the plans tab's fixture, and open() runs the flow until it
 * ends, shows a dialog or shows its sheet. The other helpers look up the top panel at the moment
 * of the call, so they follow the flow from the dialog to the sheet. Changes to the fake site have
 * to be fetched again before the app sees them, which setSite() does.
 */
#pragma once

#include "plans_ui_fixture.h"

#include "api/config_api.h"
#include "api/site_config_service.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "shop/ui/checkout_summary_line.h"
#include "shop/ui/plan_checkout.h"
#include "shop/ui/plan_checkout_sheet.h"
#include "support/pushed_routes.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <QStringList>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

// These paths serve both to queue answers and to count requests.
inline constexpr char kPreviewPath[] = "/api/v1/app/order/preview";
inline constexpr char kSavePath[] = "/api/v1/app/order/save";
inline constexpr char kFetchOrdersPath[] = "/api/v1/app/order/fetch";

// The plans tab's world with the site configuration registered (read from
// the fake service), a recording navigator, and the checkout flow driven
// through its sheets and dialogs.
class PlanCheckoutTest : public PlansUiTest {
protected:
    void SetUp() override {
        PlansUiTest::SetUp();
        configApi = std::make_unique<ConfigApi>(*stack.envelope.api);
        site = std::make_shared<SiteConfigService>(*configApi, *stack.account.storage);
        ServiceRegistry::instance().put<SiteConfigService>(site);
        refreshSite();
    }
    void TearDown() override {
        // The flow may still be waiting on an open panel, so the panels close before its probe is
        // dropped. The base teardown comes last because closing still uses the overlay and the
        // stack.
        closeModals();
        m_flow.reset();
        ServiceRegistry::instance().remove<SiteConfigService>();
        PlansUiTest::TearDown();
    }

    void refreshSite() { stack.drive(site->refresh()); }
    void setSite(const char* key, int value) {
        // Changes the service's side; without the refresh that follows, the app would keep the
        // value it read before.
        stack.envelope.service.config().site[key] = value;
        refreshSite();
    }

    Plan planOf(qint64 id) {
        const QList<Plan>& plans = catalogue().plans();
        const auto found = std::find_if(plans.begin(), plans.end(), [id](const Plan& plan) { return plan.id == id; });
        EXPECT_NE(found, plans.end()) << "plan " << id;
        // An unknown id fails the test but returns an empty plan, so the end iterator is not
        // dereferenced.
        return found == plans.end() ? Plan{} : *found;
    }
    qint64 priceOf(const Plan& plan, PeriodKey period) {
        for (const auto& [key, price] : plan.periodPrices())
            if (key == period) return price;
        // A period the plan has no price for counts as 0.
        return 0;
    }

    // Starts the checkout of the catalogue's plan and lets it reach its sheet or its stop.
    void open(qint64 planId, PeriodKey period, std::function<void()> opened = {}) {
        const Plan plan = planOf(planId);
        // Replaces the probe of an earlier open(), so flowDone() speaks for the latest flow.
        m_flow = std::make_unique<TaskProbe<void>>(
            openPlanCheckout(plan, period, priceOf(plan, period), QColor(0x33, 0x66, 0xcc), std::move(opened)));
        // A refused purchase ends without a panel, so waiting for a panel alone would run into the
        // time-out.
        stack.waitFor([&] { return m_flow->isDone() || sheet() || dialog(); });
        settle(400ms);
    }
    bool flowDone() const { return m_flow && m_flow->isDone(); }
    PlanCheckoutSheet* sheet() { return topPanelOf<PlanCheckoutSheet>(overlay()); }
    ConfirmDialog* dialog() { return topPanelOf<ConfirmDialog>(overlay()); }
    QStringList dialogTexts() {
        QStringList texts;
        if (ConfirmDialog* shown = dialog())
            for (PlainTextView* view : shown->findChildren<PlainTextView*>()) texts << view->text();
        return texts;
    }
    void cancelDialog() {
        // The dialog may come without a cancel button, and then nothing is clicked.
        if (ConfirmDialog* shown = dialog(); shown && shown->cancelButton()) click(shown->cancelButton());
        settle(400ms);
    }
    void confirmDialog() {
        if (ConfirmDialog* shown = dialog()) click(shown->confirmButton());
        settle(400ms);
    }
    void closeModals() {
        // The limit of four keeps a panel that won't close, or that opens another, from hanging
        // the teardown.
        for (int i = 0; i < 4 && overlay() && overlay()->topModal(); ++i) {
            overlay()->topModal()->close();
            settle(400ms);
        }
    }
    // The summary rows as "label = amount".
    QStringList rows(const QList<CheckoutSummaryLine*>& lines) {
        QStringList out;
        for (const CheckoutSummaryLine* line : lines) out << line->label() + " = " + line->amountText();
        return out;
    }
    // In the order sent, so last() is the newest preview.
    QList<FakeJson> previewBodies() {
        QList<FakeJson> bodies;
        for (const FakeRequest& request : stack.envelope.requestsTo(kPreviewPath)) bodies << request.opened;
        return bodies;
    }
    // Every pending order of the seeded history paid, so nothing blocks a purchase.
    void settleOpenOrders() {
        // Works on references into the fake's own history, so the next lookup sees the change.
        for (FakeJson& order : stack.orderHistory())
            if (order["status"] == 0 || order["status"] == 1) order["status"] = 3;
    }

    // Declared before the service built from it, so it is destroyed after that service.
    std::unique_ptr<ConfigApi> configApi;
    std::shared_ptr<SiteConfigService> site;
    PushedRoutes navigator;

private:
    std::unique_ptr<TaskProbe<void>> m_flow;
};
