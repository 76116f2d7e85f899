/*
 * Runs the profile page and its helper functions against a fake account service and a fake clock.
 * The plain tests feed values straight into the functions that build the plan line, the footer
 * lines and the region links. The page tests sign in, change the fake account or register a
 * service, refresh, let events and timers run, and then read the widgets. Services reach the page
 * through the process-wide ServiceRegistry, so what a test registers has to be taken out again
 * before the next one starts. The last part lays out the subscription info row at two widths and
 * saves screenshots in several screen variants.
 */
#include "account/ui/profile_page.h"
#include "account/profile_view.h"
#include "account/ui/external_links.h"
#include "account/ui/logout_button.h"
#include "account/ui/profile_header.h"
#include "account/ui/profile_link_row.h"
#include "account/ui/profile_sections.h"
#include "account/ui/profile_version_footer.h"
#include "account/ui/subscription_info_row.h"
#include "account_screen_fixture.h"
#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "connection/ui/settings_rows.h"
#include "core/app_format.h"
#include "core/app_settings_controller.h"
#include "core/errors.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/language_picker.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/marquee_text.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/tappable_widget.h"
#include "platform/device_info.h"
#include "shop/coupon_api.h"
#include "shop/coupon_wallet_controller.h"
#include "support/in_view.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/tickets_service_interface.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"

#include <QKeyEvent>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace {

// Expiry times here are epoch seconds, so a day is 86,400 of them; the rule set age further down
// is in milliseconds instead.
constexpr qint64 kDay = 86'400;

// A tickets service the test scripts: whether a staff reply waits, and a
// refresh that may fail.
class ScriptedTickets final : public QObject, public TicketsServiceInterface {
    Q_OBJECT

public:
    // The call is counted before the throw, so a failing refresh still shows up in `refreshes`. As
    // this is a coroutine, the exception is stored in the task and reaches whoever awaits it, not
    // the line that calls refresh().
    QCoro::Task<> refresh() override {
        ++refreshes;
        if (fails) throw StateError("tickets down");
        co_return;
    }
    int ticketCount() const override { return 1; }
    bool hasUnreadReplies() const override { return unread; }
    // With `context` as the receiver, Qt drops the connection when that object is destroyed, so a
    // listener can't run for a page that is gone. The returned handle lets a subscriber disconnect
    // earlier.
    QMetaObject::Connection subscribeTicketChanges(QObject* context, std::function<void()> listener) override {
        return connect(this, &ScriptedTickets::changed, context, std::move(listener));
    }
    // Emits even when the value stays the same. Writing to `unread` directly tells no listener,
    // which is enough for a test that sets it before the page exists.
    void setUnread(bool value) {
        unread = value;
        emit changed();
    }

    bool unread = false;
    bool fails = false;
    int refreshes = 0;

signals:
    // A class with Q_OBJECT in a .cpp file gets its signal body from the .moc include at the end
    // of the file; without that include the link fails.
    void changed();
};

// Package facts that are either a fixed version and build or an exception. The exception stands
// for a platform that can't tell, which is the case where the footer has to stay hidden.
class FixedPackage final : public DeviceFactsReader {
public:
    explicit FixedPackage(bool known) : m_known(known) {}
    DeviceFacts device() const override { return {}; }
    PackageFacts package() const override {
        if (!m_known) throw StateError("no package information");
        return {QStringLiteral("5.2.1"), QStringLiteral("10521")};
    }

private:
    bool m_known;
};

// Takes an optional so that a record without an expiry and one with expiry 0 stay two separate
// cases.
UserInfo infoExpiring(std::optional<qint64> expiredAt) {
    UserInfo info;
    info.email = QStringLiteral("nora@veskvpn.example");
    info.expiredAt = expiredAt;
    return info;
}

UserSubscription withPlan(const char* name) {
    UserSubscription subscription;
    subscription.plan = UserPlan{QString::fromUtf8(name), std::nullopt, 1};
    return subscription;
}

// The line needs an account record, an expiry above zero and a plan. When one of them is absent,
// the expected text is the same "no subscription" line.
TEST(ProfileViewTest, ThePlanLineNeedsAPlanAndAnExpiryAboveZero) {
    ScopedFakeTime time;
    const qint64 now = time->epochSeconds();
    const QString none = accountText("home.no_subscription");
    // The day count is passed in by hand instead of being computed from `at`, so the rounding in
    // profilePlanLine is checked against a written number and not against a copy of itself.
    const auto expires = [](qint64 at, qint64 days) {
        return QStringLiteral("Pro · ") +
               accountText("profile.expires.short", {{"date", formatDateOrDash(at)}, {"days", QString::number(days)}});
    };
    struct Case {
        const char* name;
        std::optional<UserInfo> info;
        std::optional<UserSubscription> subscription;
        QString expected;
    };
    // Days round up: 2 * 86,400 + 60 = 172,860 seconds left is a little over two days and reads as
    // 3. An expiry three days ago doesn't give -3 but stops at 0, and its date still shows. Expiry
    // 0 counts as no subscription, not as a date in 1970.
    const Case cases[] = {
        {"running", infoExpiring(now + 2 * kDay + 60), withPlan("Pro"), expires(now + 2 * kDay + 60, 3)},
        {"past expiry: the date and 0 days", infoExpiring(now - 3 * kDay), withPlan("Pro"), expires(now - 3 * kDay, 0)},
        {"expiry 0", infoExpiring(0), withPlan("Pro"), none},
        {"no expiry", infoExpiring(std::nullopt), withPlan("Pro"), none},
        {"no plan", infoExpiring(now + kDay), UserSubscription{}, none},
        {"no subscription", infoExpiring(now + kDay), std::nullopt, none},
        {"no account record", std::nullopt, withPlan("Pro"), none},
    };
    // The case name goes into the failure message, because the expected text is identical for five
    // of the seven cases.
    for (const Case& c : cases) EXPECT_EQ(profilePlanLine(c.info, c.subscription), c.expected) << c.name;
}

// Two conditions must hold together: the promoter flag is exactly 1 and the plan id is set and not
// 0.
TEST(ProfileViewTest, TheBadgeIsForPromotersWithAPlan) {
    struct Case {
        qint64 isPromoter;
        std::optional<qint64> planId;
        bool shows;
    };
    // The case {2, 11} shows that the flag is compared with 1 and not just tested for being
    // non-zero. Plan id 0 is treated like an absent one.
    for (const Case& c :
         {Case{1, 11, true}, Case{1, std::nullopt, false}, Case{1, 0, false}, Case{0, 11, false}, Case{2, 11, false}}) {
        UserInfo info;
        info.isPromoter = c.isPromoter;
        info.promoterPlanId = c.planId;
        // An absent plan id prints as -1, so a failure tells it apart from the case with id 0.
        EXPECT_EQ(showsMembershipBadge(info), c.shows) << c.isPromoter << " " << c.planId.value_or(-1);
    }
    EXPECT_FALSE(showsMembershipBadge(std::nullopt));
}

TEST(ProfileViewTest, FooterLines) {
    ScopedFakeTime time;
    EXPECT_EQ(versionLine("5.2.1", "10521"), accountText("brand.wordmark") + " V5.2.1+10521 OFFICIAL");
    // No stored update time means the rule set that came with the app, so the line names it as
    // built in instead of giving an age.
    EXPECT_EQ(ruleSetAgeLine(std::nullopt),
              accountText("profile.ruleSetUpdated") + ' ' + accountText("profile.ruleSetBuiltIn"));
    // ruleSetAgeLine takes milliseconds while the clock gives seconds, hence the factor of 1000.
    // 4,000 ms before now is four seconds, which still reads as "just now".
    const qint64 nowMs = time->epochSeconds() * 1000;
    EXPECT_EQ(ruleSetAgeLine(nowMs - 4000), accountText("profile.ruleSetUpdated") + ' ' + accountText("time.justNow"));
}

TEST(ProfileViewTest, ConfigMapsAndTheWebSiteByRegion) {
    // A config map can arrive as a JSON object or as a string that holds the object's JSON text;
    // both must give the same map.
    EXPECT_EQ(readConfigMap(WireJson{{"CN", "https://cn.example"}}), (WireJson{{"CN", "https://cn.example"}}));
    const WireJson asText("{\"DEFAULT\":\"https://www.example\"}");
    EXPECT_EQ(readConfigMap(asText), (WireJson{{"DEFAULT", "https://www.example"}}));
    // Empty text, text that isn't JSON, JSON text of an array, a plain number and null give
    // nullopt rather than an empty map or an exception.
    for (const WireJson& unusable : {WireJson(""), WireJson("not json"), WireJson("[1]"), WireJson(7), WireJson()})
        EXPECT_EQ(readConfigMap(unusable), std::nullopt) << unusable.dump();
    EXPECT_EQ(websiteRegionKey(), "DEFAULT") << "no region service registered";
}

// The profile page over the account stack, signed in.
class ProfilePageTest : public AccountScreenTest {
protected:
    // The remembered package information is reset and the fixed reader installed before a test
    // builds its page, so the footer can't show a version left over from an earlier test.
    void SetUp() override {
        AccountScreenTest::SetUp();
        resetProfilePackageInfoForTesting();
        DeviceFactsReader::setInstance(&m_package);
        stack.signIn();
    }

    // The window goes first and takes the page with it, so no widget is left listening when the
    // services are removed. The removals cover what the tests of this fixture may register,
    // whether or not this one did. The reader is unset at the end because it points at a member of
    // the fixture, which is about to be destroyed.
    void TearDown() override {
        page = nullptr;
        window.reset();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<TicketsServiceInterface>();
        registry.remove<CouponWalletController>();
        registry.remove<RuleSetService>();
        registry.remove<AppConfigBundleService>();
        registry.remove<AppSettingsController>();
        // The registry's share was dropped above and this is the fixture's. The controller was
        // built on the stack's storage, so it has to go before the base class takes the stack
        // down.
        wallet.reset();
        AccountScreenTest::TearDown();
        DeviceFactsReader::setInstance(nullptr);
        resetProfilePackageInfoForTesting();
    }

    // Gives the stored account itself, not a copy. A change made through it reaches the page with
    // the next user refresh. The pointer isn't checked, so the address has to be the one that
    // SetUp signs in with.
    FakeAccounts::Account& account() {
        return *stack.envelope.service.accounts().account(QStringLiteral("nora@veskvpn.example"));
    }

    // Refreshes before building the page, so what a test set on account() beforehand is in the
    // first state the page shows. The forced refresh also makes requests, which is why request
    // counts need a baseline taken after this call.
    ProfilePage& openPage() {
        stack.drive(stack.user->refresh(true));
        page = place(new ProfilePage(*stack.user));
        return *page;
    }

    // The pull's key; the view ignores it while its cooldown runs.
    void pull() {
        // The key goes straight to the refresh view, so the test doesn't depend on which widget
        // has the focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(page->refreshView(), &press);
    }

    // The bundle with `items`, as a restored cache.
    void registerBundle(const WireJson& items) {
        // The cache has to be written before restoreFromCache() reads it. `items` is stored as
        // JSON text under the service's own key, so no request is needed to fill the bundle.
        stack.drive(stack.storage->write(QString::fromLatin1(AppConfigBundleService::kCacheKey),
                                         QString::fromStdString(items.dump())));
        // Kept in the fixture because the bundle is built on it and lives on in the registry after
        // this method returns.
        configApi = std::make_unique<ConfigApi>(*stack.envelope.api);
        auto bundle = std::make_shared<AppConfigBundleService>(*configApi, *stack.storage);
        ServiceRegistry::instance().put<AppConfigBundleService>(bundle);
        bundle->restoreFromCache();
    }

    // Known by default; the footer test swaps in an unknown one for a while. It has to live as
    // long as DeviceFactsReader points at it, which TearDown ends.
    FixedPackage m_package{true};
    std::unique_ptr<ConfigApi> configApi;
    std::unique_ptr<CouponApi> couponApi;
    std::shared_ptr<CouponWalletController> wallet;
    // Not owned: the page goes with the window. It is null until openPage() runs, and the
    // screenshot test uses that to build the page once.
    ProfilePage* page = nullptr;
};

TEST_F(ProfilePageTest, TheHeaderShowsTheAccountAndThePartnerBadge) {
    account().promoter = true;
    account().promoterPlanId = 11;
    ProfilePage& profile = openPage();
    EXPECT_EQ(profile.header()->emailView()->text(), "nora@veskvpn.example");
    // Only the start is compared, because the rest of the line depends on the expiry date.
    EXPECT_TRUE(profile.header()->planLineView()->text().startsWith("Pro 100 GB · "));
    ASSERT_TRUE(profile.header()->badge());
    EXPECT_EQ(profile.header()->badge()->promoterPlanId(), 11);
    // The plan id stays 11, so the flag alone has to take the badge away. No new page is opened:
    // the existing header must react to the refreshed user info.
    account().promoter = false;
    stack.drive(stack.user->refresh(true));
    settle();
    EXPECT_EQ(profile.header()->badge(), nullptr) << "the header follows the user info";
    account().subscribed = false;
    stack.drive(stack.user->refresh(true));
    settle();
    EXPECT_EQ(profile.header()->planLineView()->text(), accountText("home.no_subscription"));
}

TEST_F(ProfilePageTest, AHoveredRowKeepsItsHighlightInsideTheGroupsRoundedCorners) {
    ProfilePage& profile = openPage();
    SettingsGroup* group = profile.settingsSection()->group();
    ASSERT_TRUE(group);
    // Pixels are read from the window, so the group has to be scrolled wholly into view first; a
    // clipped corner would give the colour of something else.
    profile.scrollArea()->ensureWidgetVisible(group, 0, 0);
    settle();
    ASSERT_TRUE(isWhollyInView(group, window.get())) << boxOf(group, window.get());
    const QList<QWidget*> rows = group->rows();
    ASSERT_GE(rows.size(), 2);
    // Grabs one pixel from the window and not from the group. Grabbing the group would render it
    // without the page behind it, and the colour just outside the rounded corner is what this test
    // compares.
    const auto pixelAt = [&](QPoint inGroup) {
        return QColor(window->grab(QRect(group->mapTo(window.get(), inGroup), QSize(1, 1))).toImage().pixel(0, 0))
            .name();
    };
    // The first row's top corners and the last row's bottom corners lie on
    // the group's rounded ones; just outside the curve the page shows.
    struct Case {
        const char* name;
        QWidget* row;
        QPoint corner;
    };
    // Mirrors the 2 px inset of the left and top corners. With a width of 400 the last column is
    // 399, and 400 - 3 = 397 lies two pixels in from it.
    const int right = group->width() - 3;
    const int bottom = group->height() - 3;
    const Case cases[] = {{"first row, top left", rows.first(), QPoint(2, 2)},
                          {"first row, top right", rows.first(), QPoint(right, 2)},
                          {"last row, bottom left", rows.last(), QPoint(2, bottom)},
                          {"last row, bottom right", rows.last(), QPoint(right, bottom)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A spot inside the row, left of its texts and right of its icon box.
        const QPoint inside = c.row->mapTo(group, QPoint(SettingsRow::kPaddingX / 2, c.row->height() / 2));
        // Both colours are taken before the hover: the corner has to keep its colour, while the
        // inner spot has to change. Without the second check a highlight that isn't drawn at all
        // would pass.
        const QString corner = pixelAt(c.corner);
        const QString plain = pixelAt(inside);
        hover(c.row);
        sendMouse(c.row, QEvent::MouseMove, QRectF(c.row->rect()).center(), Qt::NoButton);
        settle(std::chrono::milliseconds(300));
        EXPECT_NE(pixelAt(inside), plain) << "the hovered row shows its highlight";
        EXPECT_EQ(pixelAt(c.corner), corner) << "the highlight pokes out of the corner";
        // Ends the hover before the next case. The first and the last row are each used twice, so
        // a highlight still showing would be recorded as the plain colour and the second case
        // would fail.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.row, &leave);
        settle(std::chrono::milliseconds(300));
    }
}

TEST_F(ProfilePageTest, HintsFollowTheCouponWalletAndTheTickets) {
    // The fake wallet is cut down to one coupon and no gift cards, so the number expected in the
    // hint is 1. The coupon is copied into `one` before the list it comes from is replaced.
    FakeShop::Wallet& held = stack.envelope.service.shop().wallet(QStringLiteral("nora@veskvpn.example"));
    FakeJson one = FakeJson::array();
    one.push_back(held.coupons.at(0));
    held.coupons = one;
    held.giftcards = FakeJson::array();
    couponApi = std::make_unique<CouponApi>(*stack.envelope.api);
    wallet = std::make_shared<CouponWalletController>(*couponApi, *stack.storage);
    ServiceRegistry::instance().put<CouponWalletController>(wallet);
    auto tickets = std::make_shared<ScriptedTickets>();
    ServiceRegistry::instance().put<TicketsServiceInterface>(tickets);

    ProfilePage& profile = openPage();
    EXPECT_EQ(profile.activitySection()->couponsRow()->hintPill(), nullptr) << "nothing loaded yet";
    EXPECT_EQ(profile.activitySection()->ticketsRow()->hintPill(), nullptr);
    // The wallet is loaded after the page was opened, so the pill can only appear if the row
    // follows the controller. The tickets row is tested the same way through setUnread().
    stack.drive(wallet->refresh());
    settle();
    ASSERT_TRUE(profile.activitySection()->couponsRow()->hintPill());
    EXPECT_EQ(profile.activitySection()->couponsRow()->hintPill()->text(),
              accountText("profile.coupons.hint", {{"n", "1"}}));
    tickets->setUnread(true);
    settle();
    ASSERT_TRUE(profile.activitySection()->ticketsRow()->hintPill());
    EXPECT_EQ(profile.activitySection()->ticketsRow()->hintPill()->text(), accountText("profile.tickets.hint.reply"));
    tickets->setUnread(false);
    settle();
    EXPECT_EQ(profile.activitySection()->ticketsRow()->hintPill(), nullptr) << "gone once the ticket was seen";
}

TEST_F(ProfilePageTest, APullWithinTheCooldownDoesNothingAndAFailureIsToldOnce) {
    auto tickets = std::make_shared<ScriptedTickets>();
    ServiceRegistry::instance().put<TicketsServiceInterface>(tickets);
    ProfilePage& profile = openPage();
    const auto infoRequests = [this] { return stack.envelope.requestsTo("/api/v1/app/user/info").size(); };
    // Opening the page has already asked for the user info, so the checks below count from here.
    const qsizetype before = infoRequests();
    // Older than the user data's 30 s join, so an accepted pull asks again.
    time().advance(31s);
    pull();
    ASSERT_TRUE(until([&] { return !profile.refreshView()->isRefreshing(); }));
    EXPECT_EQ(infoRequests(), before + 1);
    EXPECT_EQ(tickets->refreshes, 1);
    // 45 s after the accepted pull is still inside the 60 s cooldown, so neither the user info nor
    // the tickets may be asked again, and the ignored pull shows no error.
    time().advance(45s);
    pull();
    settle();
    EXPECT_EQ(infoRequests(), before + 1) << "within 60 s of the last pull";
    EXPECT_EQ(tickets->refreshes, 1);
    EXPECT_TRUE(toasts.texts(AppToastType::error).isEmpty());

    // 45 s + 20 s = 65 s since the accepted pull, which is past the cooldown. The ignored pull in
    // between must not have restarted it, or this one would be ignored as well.
    time().advance(20s);
    stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/user/info"),
                                     FakeAnswer::error(500, "APP_INTERNAL", "down"));
    // The user info and the tickets now fail in the same pull. The list comparison below demands a
    // single toast for both.
    tickets->fails = true;
    pull();
    ASSERT_TRUE(until([&] { return !profile.refreshView()->isRefreshing(); }));
    settle();
    EXPECT_EQ(toasts.texts(AppToastType::error), QStringList{accountText("error.network")});
    EXPECT_EQ(profile.header()->emailView()->text(), "nora@veskvpn.example") << "the last data stays";
    stack.envelope.service.clearAnswers();
}

TEST_F(ProfilePageTest, TwoQuickLogoutTapsOpenOneDialog) {
    ProfilePage& profile = openPage();
    // The second tap comes before any event is processed, so the button has to turn busy within
    // the first tap and not once the dialog is on screen.
    profile.logoutButton()->tap();
    profile.logoutButton()->tap();
    settle();
    int dialogs = 0;
    for (ModalLayer* layer : host->modalLayers())
        if (!layer->isClosing() && layer->panel() && layer->panel()->findChild<ConfirmDialog*>()) ++dialogs;
    // findChild() searches descendants and not the widget itself, so a panel that is the dialog
    // isn't found by the loop above.
    if (qobject_cast<ConfirmDialog*>(host->topModal()->panel())) dialogs = std::max(dialogs, 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(profile.logoutButton()->isBusy());
    profile.logoutButton()->tap();
    settle();
    EXPECT_EQ(host->modalLayers().size(), 1) << "taps while it is open are ignored";
    // Closes the dialog without an answer. That must count as a refusal: the button becomes usable
    // again and the session stays signed in.
    host->topModal()->close();
    ASSERT_TRUE(until([&] { return !profile.logoutButton()->isBusy(); }));
    EXPECT_TRUE(stack.session->isSignedIn());
}

TEST_F(ProfilePageTest, TheFooterWaitsForThePackageInformationAndReadsTheRuleSetAge) {
    // A local object, so the reader has to be pointed back at m_package before this test ends;
    // that happens before the second half.
    FixedPackage unknown(false);
    DeviceFactsReader::setInstance(&unknown);
    ProfilePage& profile = openPage();
    EXPECT_TRUE(profile.footer()->isHidden());
    EXPECT_EQ(profile.footer()->sizeHint().isValid() && !profile.footer()->isVisible(), true);

    // The page stays open while the facts become readable. refresh() has to ask again, so the
    // earlier failure must not have been remembered.
    DeviceFactsReader::setInstance(&m_package);
    RuleSetApi ruleSetApi(*stack.envelope.api);
    auto ruleSets = std::make_shared<RuleSetService>(*stack.storage, ruleSetApi);
    ServiceRegistry::instance().put<RuleSetService>(ruleSets);
    // A stored time of 0 means that no update took place and reads as built in, not as an age
    // counted from 1970.
    stack.drive(stack.storage->write(QString::fromLatin1(RuleSetService::kLastUpdatedKey), 0));
    profile.footer()->refresh();
    settle();
    EXPECT_TRUE(profile.footer()->isVisible());
    EXPECT_EQ(profile.footer()->versionView()->text(), versionLine("5.2.1", "10521"));
    EXPECT_TRUE(profile.footer()->ruleSetView()->text().endsWith(accountText("profile.ruleSetBuiltIn")));
    stack.drive(
        stack.storage->write(QString::fromLatin1(RuleSetService::kLastUpdatedKey), (time().epochSeconds() - 5) * 1000));
    profile.footer()->refresh();
    EXPECT_TRUE(profile.footer()->ruleSetView()->text().endsWith(accountText("time.justNow")));
    // The service was built on the local ruleSetApi. Dropping the registry's share here lets it
    // die with this function's locals, in the right order; TearDown would come after the API is
    // gone.
    ServiceRegistry::instance().remove<RuleSetService>();
}

TEST_F(ProfilePageTest, HelpLinksAskFirstAndNameTheHost) {
    UrlRecorder browser;
    // Without a bundle terms and privacy are not configured.
    TaskProbe<void> unconfigured(openTermsLink());
    settle();
    EXPECT_TRUE(unconfigured.isDone());
    EXPECT_EQ(toasts.texts(AppToastType::info), QStringList{accountText("profile.not_configured")});

    // The map is given as JSON text inside the bundle. Its CN entry is present but empty, which
    // has to fall back to DEFAULT just as an absent entry would.
    const char* urls = "{\"CN\":\"\",\"DEFAULT\":\"https://www.veskvpn.example/\"}";
    registerBundle(
        WireJson{{"app.brand.website_urls", urls}, {"app.brand.privacy_url", "https://legal.veskvpn.example/privacy"}});
    ASSERT_TRUE(ServiceRegistry::instance().find<AppConfigBundleService>());
    const AppConfigBundleService& bundle = *ServiceRegistry::instance().find<AppConfigBundleService>();
    EXPECT_EQ(websiteUrlForRegion(bundle, "CN"), "https://www.veskvpn.example/") << "an empty CN entry";
    EXPECT_EQ(websiteUrlForRegion(bundle), "https://www.veskvpn.example/");
    {
        // Both entries as JSON text on a device in mainland China: the CN one.
        const WireJson both{{"app.brand.website_urls",
                             "{\"CN\":\"https://cn.veskvpn.example/\",\"DEFAULT\":\"https://www.veskvpn.example/\"}"}};
        // Overwrites the cache for the second service below. The registered bundle keeps the items
        // it restored earlier, so its privacy address still works further down although this new
        // cache has none.
        stack.drive(stack.storage->write(QString::fromLatin1(AppConfigBundleService::kCacheKey),
                                         QString::fromStdString(both.dump())));
        AppConfigBundleService other(*configApi, *stack.storage);
        other.restoreFromCache();
        EXPECT_EQ(websiteUrlForRegion(other, "CN"), "https://cn.veskvpn.example/");
        EXPECT_EQ(websiteUrlForRegion(other, "DEFAULT"), "https://www.veskvpn.example/");
        EXPECT_EQ(websiteUrlForRegion(other), "https://www.veskvpn.example/") << "no region service: DEFAULT";
    }

    // Terms without "app.brand.tos_url": no address of our own stands in.
    TaskProbe<void> terms(openTermsLink());
    settle();
    EXPECT_TRUE(terms.isDone());
    EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr);
    EXPECT_TRUE(browser.opened.isEmpty());
    // Toasts add up over the test: one from the call without a bundle and one from this call.
    EXPECT_EQ(toasts.texts(AppToastType::info),
              (QStringList{accountText("profile.not_configured"), accountText("profile.not_configured")}));

    // Privacy from the bundle: its page, after the question.
    TaskProbe<void> privacy(openPrivacyLink());
    ASSERT_TRUE(until([this] { return topPanel<ConfirmDialog>() != nullptr; }));
    EXPECT_TRUE(dialogTexts().contains("legal.veskvpn.example")) << dialogTexts().join(" | ").toStdString();
    click(topPanel<ConfirmDialog>()->confirmButton());
    ASSERT_TRUE(until([&] { return privacy.isDone(); }));
    // Stops the test here if nothing was opened, because front() on an empty list is undefined.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front().toString(), "https://legal.veskvpn.example/privacy");
    EXPECT_EQ(toasts.texts(AppToastType::info).size(), 2) << "no not-configured toast this time";

    // Cancelling opens nothing and says nothing.
    TaskProbe<void> site(openOfficialWebsite());
    ASSERT_TRUE(until([this] { return topPanel<ConfirmDialog>() != nullptr; }));
    EXPECT_TRUE(dialogTexts().contains("www.veskvpn.example"));
    click(topPanel<ConfirmDialog>()->cancelButton());
    ASSERT_TRUE(until([&] { return site.isDone(); }));
    // Still the one address from the privacy link, so cancelling added nothing.
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(toasts.texts(AppToastType::error).isEmpty());

    // Only web addresses open, and without a question.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "vesk://open", "not a url"}) {
        TaskProbe<void> link(openExternalLinkWithConfirm(QString::fromLatin1(refused)));
        settle();
        EXPECT_TRUE(link.isDone()) << refused;
        EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr) << refused;
    }
    EXPECT_EQ(browser.opened.size(), 1);
    // One error toast for each of the four refused addresses; the list was checked to be empty
    // just before the loop.
    EXPECT_EQ(toasts.texts(AppToastType::error).size(), 4);
}

TEST_F(ProfilePageTest, TheLanguageRowAndItsSheetStoreOnlyAChange) {
    // Nothing is stored under "locale" yet, so the row starts out on the system language.
    auto settings = std::make_shared<AppSettingsController>(*stack.storage);
    ServiceRegistry::instance().put<AppSettingsController>(settings);
    ProfilePage& profile = openPage();
    ProfileLinkRow* row = profile.settingsSection()->languageRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->subtitle(), accountText("profile.language.system"));
    EXPECT_EQ(profile.settingsSection()->launchAtStartupRow(), nullptr) << "no desktop shell, no switch";
    click(row);
    ASSERT_TRUE(until([this] { return topPanel<LanguagePicker>() != nullptr; }));
    LanguagePicker* picker = topPanel<LanguagePicker>();
    // The first row is the choice already in force. Picking it has to close the sheet without
    // writing, so the storage keeps following the system instead of being pinned to a language.
    click(picker->rows().front());
    ASSERT_TRUE(until([this] { return topPanel<LanguagePicker>() == nullptr; }));
    EXPECT_FALSE(stack.storage->contains(QStringLiteral("locale"))) << "the current choice stores nothing";
}

// ---- the subscription info row -----------------------------------------------

TEST_F(AccountScreenTest, TheInfoRowCentresWhatFitsAndScrollsWhatDoesNot) {
    // The row belongs to the holder and the holder to the window, so both are deleted with it.
    // setParent() hides a widget, which is why show() comes after it.
    auto* holder = new QWidget;
    auto* row = new SubscriptionInfoRow(AppIcons::sync, QStringLiteral("Next reset"), QStringLiteral("in 12 days"),
                                        std::nullopt, QStringLiteral("When the traffic starts again"), holder);
    holder->setGeometry(0, 0, 400, 40);
    row->setGeometry(0, 0, 400, 20);
    holder->setParent(window.get());
    holder->show();
    settle(100ms);
    EXPECT_EQ(row->valueColor(), AppPalette::of(row).textPrimary) << "no value colour: the primary text colour";
    EXPECT_FALSE(row->overflows());
    EXPECT_FALSE(row->marquee()->isOverflowing());
    const QRect content = row->content()->geometry();
    EXPECT_LT(content.width(), 400);
    // The middle of 400 px is 200; two pixels of tolerance cover rounding in the layout.
    EXPECT_NEAR(content.center().x(), 200, 2) << "centred in its space";

    // The same row is squeezed from 400 to 90 px, so the switch to the scrolling layout happens on
    // a live widget and not at construction.
    row->setGeometry(0, 0, 90, 20);
    settle(100ms);
    settle(100ms);
    EXPECT_TRUE(row->overflows());
    EXPECT_EQ(row->content()->geometry().width(), 90) << "the whole width";
    // QRect's right edge is left + width - 1, so the last pixel of a 90 px row is at x = 89.
    EXPECT_EQ(row->content()->mapTo(row, row->infoIcon()->geometry().topRight()).x(), 89)
        << "the info icon at the right end";
    settle(3s);
    EXPECT_GT(row->marquee()->scrollOffset(), 0) << "the text scrolls";

    // Widening has to undo the overflow state; otherwise the row would keep the full width and no
    // longer be centred.
    row->setGeometry(0, 0, 400, 20);
    settle(100ms);
    settle(100ms);
    EXPECT_FALSE(row->overflows());
    EXPECT_LT(row->content()->geometry().width(), 400) << "back to its natural width";

    // A tap on the info icon shows the hint at once.
    click(row->infoIcon());
    settle(50ms);
    EXPECT_TRUE(row->hintTooltip()->bubble());
}

// ---- screenshots -------------------------------------------------------------

class ProfileScreenshotTest : public ProfilePageTest, public ScreenVariantTest {};

TEST_P(ProfileScreenshotTest, SignedInWithAndWithoutAPlanAndAsAPartner) {
    applyScreenVariant(window.get(), variant());
    auto tickets = std::make_shared<ScriptedTickets>();
    // Set without the signal, as no page is listening yet; the page reads the value when it is
    // built.
    tickets->unread = true;
    ServiceRegistry::instance().put<TicketsServiceInterface>(tickets);
    account().balance = 125050;
    struct State {
        const char* name;
        std::function<void(FakeAccounts::Account&)> apply;
    };
    // The states build on one another, because they change the same account in turn. "no-plan"
    // therefore has to take back the promoter flag that "partner" set.
    const State states[] = {
        {"plan", [](FakeAccounts::Account&) {}},
        {"partner",
         [](FakeAccounts::Account& a) {
             a.promoter = true;
             a.promoterPlanId = 11;
         }},
        {"no-plan",
         [](FakeAccounts::Account& a) {
             a.promoter = false;
             a.subscribed = false;
         }},
    };
    for (const State& state : states) {
        state.apply(account());
        // The page is built for the first state and reused afterwards, so the later states also
        // show that it follows a refresh.
        if (!page) openPage();
        stack.drive(stack.user->refresh(true));
        page->setGeometry(window->rect());
        settle(1s);
        saveScreenshot(window.get(), shotName(QStringLiteral("profile"), QString::fromLatin1(state.name)));
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle(200ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("profile"), QString::fromLatin1(state.name) + "-bottom"));
        // Back to the top, or the next state's first picture would start at the bottom.
        bar->setValue(0);
    }

    // The info row in both layouts.
    page->hide();
    // Child of the window, with its own geometry. It is shown explicitly below because a child
    // added to a visible window stays hidden until then.
    auto* strip = new QWidget(window.get());
    strip->setGeometry(0, 0, window->width(), 120);
    auto* wide = new SubscriptionInfoRow(AppIcons::sync, accountText("home.sub.nextReset"), "12", std::nullopt,
                                         accountText("home.sub.resetHint"), strip);
    // 420 px is enough for a short value, while the 110 px of the second row are too few for its
    // date; the checks below confirm both layouts before the picture is taken.
    wide->setGeometry(20, 20, 420, 24);
    auto* narrow = new SubscriptionInfoRow(AppIcons::sync, accountText("home.sub.expiry"), "2026-12-31 23:59",
                                           std::nullopt, accountText("home.sub.expiryHint"), strip);
    narrow->setGeometry(20, 70, 110, 24);
    strip->show();
    settle(500ms);
    settle(500ms);
    EXPECT_TRUE(narrow->overflows());
    EXPECT_FALSE(wide->overflows());
    saveScreenshot(strip, shotName(QStringLiteral("subscription-info-row"), QString()));
}

INSTANTIATE_SCREEN_VARIANTS(ProfileScreenshotTest);

}  // namespace

#include "profile_page_test.moc"
