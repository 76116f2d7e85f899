/*
 * Checks when confirmPaymentWhileConnected() takes the tunnel down before a payment: at once with
 * a warning if the subscription has ended, after a question in mainland China, and otherwise not
 * at all. The function takes no arguments and works from the registered connection and region
 * service and the published subscription, so each case sets these up first. A fake connection
 * counts the disconnects, and a question presenter records what is asked and gives a preset
 * answer. Registry and presenter are process-wide and are cleared after each test.
 */
#include "fake_vpn_connection.h"
#include "shop_stack.h"

#include "api/vpn_connection_interface.h"
#include "connection/region_service.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "shop/confirm_payment.h"
#include "shop/payment_ui_hooks.h"
#include "support/app_text.h"

#include <gtest/gtest.h>

namespace {
// The questions put to the user and the answer they give.
struct Questions {
    // Holds one string for each question, with title, message, confirm and cancel joined by '|',
    // so its size is the number of questions.
    QStringList asked;
    bool answer = false;
};

// The texts are taken by value, so the coroutine owns them even if it is resumed after the
// caller's strings are gone. `questions` is a plain pointer and must outlive the task.
QCoro::Task<bool> answerQuestion(Questions* questions, QString title, QString message, QString confirm,
                                 QString cancel) {
    questions->asked << QStringList{title, message, confirm, cancel}.join(u'|');
    co_return questions->answer;
}

class ConfirmPaymentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<VpnConnectionInterface>(connection);
        Questions* asked = &questions;
        // The lambda is no coroutine itself. It passes its capture on as an argument, which the
        // coroutine stores in its own frame; captures of a coroutine lambda would live only as
        // long as the lambda object.
        PaymentUi::setQuestionPresenter([asked](QString title, QString message, QString confirm, QString cancel) {
            return answerQuestion(asked, std::move(title), std::move(message), std::move(confirm), std::move(cancel));
        });
    }
    // Resetting the presenter matters as much as emptying the registry, since it holds a pointer
    // to this fixture's `questions`.
    void TearDown() override {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<RegionService>();
        registry.remove<VpnConnectionInterface>();
        PaymentUi::resetForTesting();
    }

    // The region service of the device's verdict: mainland China or not.
    void inRegion(bool cn) {
        // A verdict of an earlier case would be taken as already applied.
        stack.drive(stack.account.storage->remove(QString::fromLatin1(RegionService::kOverrideKey)));
        stack.drive(stack.account.storage->remove(QString::fromLatin1(RegionService::kCountryKey)));
        // Settings and region service are built anew for each verdict, after the stored keys are
        // gone, so nothing carries over from the last one.
        settings = std::make_shared<VpnSettingsController>(*stack.account.storage);
        region = std::make_shared<RegionService>(*stack.account.storage, *settings, RegionService::Settings{});
        ServiceRegistry::instance().put<RegionService>(region);
        stack.drive(region->applyServerOverride(cn ? QStringLiteral("CN") : QStringLiteral("DE")));
        ASSERT_EQ(region->isCn(), cn);
    }
    // `expiresIn` counts seconds from the stack's present time: a negative value has already
    // expired, and no value means no expiry. An allowance of 0 stands for unlimited traffic.
    void subscribe(std::optional<qint64> expiresIn, qint64 allowance, qint64 used) {
        UserSubscription subscription;
        subscription.planId = 3;
        if (expiresIn) subscription.expiredAt = stack.envelope.time->epochSeconds() + *expiresIn;
        subscription.transferEnable = allowance;
        // Splits the usage so that both parts add up to `used` even when it is odd: 5 becomes 2
        // and 3.
        subscription.u = used / 2;
        subscription.d = used - used / 2;
        stack.account.user->publishSubscription(subscription);
    }

    ShopStack stack;
    // Shared with the registry, so a test can set the status and read the disconnect count of the
    // very object the code under test finds.
    std::shared_ptr<FakeVpnConnection> connection = std::make_shared<FakeVpnConnection>();
    std::shared_ptr<VpnSettingsController> settings;
    std::shared_ptr<RegionService> region;
    Questions questions;
};
}  // namespace

TEST_F(ConfirmPaymentTest, AnEndedSubscriptionDisconnectsAtOnce) {
    struct Case {
        const char* name;
        VpnStatus status;
        std::optional<qint64> expiresIn;
        qint64 allowance;
        qint64 used;
        bool disconnects;
    };
    constexpr qint64 kGiB = FakeAccounts::kGiB;
    // The edges are covered too: one second past expiry is enough, and using exactly 100 of 100
    // GiB counts as used up. With an allowance of 0, even 500 GiB used does not end the
    // subscription.
    const Case cases[] = {
        {"expired, connected", VpnStatus::connected, -60, 100 * kGiB, kGiB, true},
        {"expired, connecting", VpnStatus::connecting, -1, 100 * kGiB, kGiB, true},
        {"traffic used up", VpnStatus::connected, 86'400, 100 * kGiB, 100 * kGiB, true},
        {"unlimited traffic", VpnStatus::connected, 86'400, 0, 500 * kGiB, false},
        {"time and traffic left", VpnStatus::connected, 86'400, 100 * kGiB, kGiB, false},
        {"no expiry", VpnStatus::connected, std::nullopt, 100 * kGiB, kGiB, false},
        {"expired but disconnected", VpnStatus::disconnected, -60, 100 * kGiB, kGiB, false},
        {"expired while disconnecting", VpnStatus::disconnecting, -60, 100 * kGiB, kGiB, false},
    };
    // In China a subscription that has not ended may raise the question. The preset answer stays
    // false, so each disconnect counted here comes from an ended subscription.
    inRegion(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection is shared by all cases, and a disconnect in one would otherwise set the
        // status for the next.
        connection->current = c.status;
        connection->disconnects = 0;
        questions.asked.clear();
        stack.toasts.shown.clear();
        subscribe(c.expiresIn, c.allowance, c.used);
        stack.drive(confirmPaymentWhileConnected());
        EXPECT_EQ(connection->disconnects, c.disconnects ? 1 : 0);
        if (c.disconnects) {
            EXPECT_EQ(stack.toasts.shown, QStringList{"warning: " + text("vpn.auto_disconnect.expired")});
            EXPECT_TRUE(questions.asked.isEmpty()) << "no question after the disconnect";
        } else {
            EXPECT_TRUE(stack.toasts.shown.isEmpty());
        }
    }
}

TEST_F(ConfirmPaymentTest, InMainlandChinaTheUserChoosesWhetherToDisconnect) {
    inRegion(true);
    // One day left and unlimited traffic, so the automatic disconnect does not step in before the
    // question.
    subscribe(86'400, 0, 0);
    const QString question = QStringList{text("payment.vpn_cn.title"), text("payment.vpn_cn.body"),
                                         text("payment.vpn_cn.confirm"), text("payment.vpn_cn.cancel")}
                                 .join(u'|');
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed);
        // Needed again on the second pass, because the confirmed one left the tunnel down.
        connection->current = VpnStatus::connected;
        connection->disconnects = 0;
        questions.asked.clear();
        questions.answer = confirmed;
        stack.drive(confirmPaymentWhileConnected());
        EXPECT_EQ(questions.asked, QStringList{question});
        EXPECT_EQ(connection->disconnects, confirmed ? 1 : 0) << "declining keeps the tunnel";
        EXPECT_EQ(connection->current, confirmed ? VpnStatus::disconnected : VpnStatus::connected);
    }
}

TEST_F(ConfirmPaymentTest, NothingHappensOutsideChinaOrWhileDisconnected) {
    subscribe(86'400, 0, 0);
    struct Case {
        const char* name;
        std::optional<bool> cn;
        VpnStatus status;
    };
    const Case cases[] = {
        {"connected outside China", false, VpnStatus::connected},
        {"connected without a region service", std::nullopt, VpnStatus::connected},
        {"disconnected in China", true, VpnStatus::disconnected},
        {"failed in China", true, VpnStatus::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the verdict of the previous case; where `cn` has no value, the function then runs
        // without a region service.
        ServiceRegistry::instance().remove<RegionService>();
        if (c.cn) inRegion(*c.cn);
        connection->current = c.status;
        stack.drive(confirmPaymentWhileConnected());
        EXPECT_TRUE(questions.asked.isEmpty());
        EXPECT_EQ(connection->disconnects, 0);
        EXPECT_TRUE(stack.toasts.shown.isEmpty());
    }
    // Removes the connection and keeps the region in China, so only the missing connection can be
    // what prevents the question.
    ServiceRegistry::instance().remove<VpnConnectionInterface>();
    inRegion(true);
    stack.drive(confirmPaymentWhileConnected());
    EXPECT_TRUE(questions.asked.isEmpty()) << "without a connection there is nothing to ask";
}
