#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "referral/event_ui_hooks.h"
#include "referral/ui/event_ui.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {
struct Variant {
    const char* theme;
    const char* locale;
};

class EventAlertsTest : public KitTest, public ::testing::WithParamInterface<Variant> {
public:
    void SetUp() override {
        KitTest::SetUp();
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(GetParam().locale));
        AppTheme::apply(window.get(),
                        QByteArray(GetParam().theme) == "dark" ? buildDarkAppTheme() : buildDefaultAppTheme());
        window->setAutoFillBackground(true);
        installEventUi();
    }
    void TearDown() override {
        EventUi::resetForTesting();
        KitTest::TearDown();
    }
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
        EXPECT_NE(appText(title), title) << "translated";
        EXPECT_EQ(dialog()->confirmButton()->label(), appText(QStringLiteral("common.ok")));
        EXPECT_EQ(dialog()->cancelButton(), nullptr);
        saveScreenshot(window.get(), QStringLiteral("events-%1-%2-%3-alert")
                                         .arg(QString::fromLatin1(GetParam().theme),
                                              QString::fromLatin1(GetParam().locale), QString::fromLatin1(kind)));
        // A tap beside it leaves it up.
        click(host->topModal(), QPointF(5, 5));
        settle();
        EXPECT_FALSE(shown.isDone()) << kind;
        click(dialog()->confirmButton());
        settle();
        EXPECT_TRUE(shown.isDone()) << kind;
        EXPECT_EQ(host->topModal(), nullptr) << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, EventAlertsTest,
                         ::testing::Values(Variant{"light", "zh_CN"}, Variant{"dark", "zh_CN"},
                                           Variant{"light", "en_US"}, Variant{"dark", "en_US"}),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.theme) + "_" + info.param.locale;
                         });
