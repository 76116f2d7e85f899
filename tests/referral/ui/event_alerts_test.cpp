/*
 * Runs the "kicked" and "banned" event alerts once per screen variant. Each pass of the loop
 * starts an alert as a pending task, finds its dialog on top of the modal host, then taps beside
 * the dialog and on its button to see which tap finishes the task.
 */
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "referral/event_ui_hooks.h"
#include "referral/ui/event_ui.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {
class EventAlertsTest : public KitTest, public ScreenVariantTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        applyScreenVariant(window.get(), variant());
        window->setAutoFillBackground(true);
        installEventUi();
    }
    void TearDown() override {
        EventUi::resetForTesting();
        KitTest::TearDown();
    }
    // Null both when no modal is up and when the top one holds another kind of panel, so the test
    // asserts on it before dereferencing.
    ConfirmDialog* dialog() const {
        ModalLayer* layer = host->topModal();
        return layer ? qobject_cast<ConfirmDialog*>(layer->panel()) : nullptr;
    }
};
}  // namespace

TEST_P(EventAlertsTest, TheSignedOutAndBannedAlertsHaveOneButtonAndOnlyItClosesThem) {
    for (const char* kind : {"kicked", "banned"}) {
        const QString title = QStringLiteral("event.%1.title").arg(kind);
        const QString body = QStringLiteral("event.%1.body").arg(kind);
        TaskProbe<void> shown(EventUi::showAlert(title, body));
        settle(600ms);
        ASSERT_NE(dialog(), nullptr) << kind;
        // A lookup that merely hands back its key, such as "event.kicked.title", fails here.
        EXPECT_NE(appText(title), title) << "translated";
        EXPECT_EQ(dialog()->confirmButton()->label(), appText(QStringLiteral("common.ok")));
        EXPECT_EQ(dialog()->cancelButton(), nullptr);
        saveScreenshot(window.get(), shotName(QStringLiteral("events"), QString::fromLatin1(kind) + "-alert"));
        // A tap beside it leaves it up.
        click(host->topModal(), QPointF(5, 5));
        settle();
        EXPECT_FALSE(shown.isDone()) << kind;
        click(dialog()->confirmButton());
        settle();
        EXPECT_TRUE(shown.isDone()) << kind;
        // The next pass needs an empty host, or dialog() could pick up the old alert.
        EXPECT_EQ(host->topModal(), nullptr) << kind;
    }
}

INSTANTIATE_SCREEN_VARIANTS(EventAlertsTest);
