/*
 * Saves pictures of the reward dialog with one, three and no labels, and of the loading row at two
 * points of its pulse, once per screen variant. The dialogs are shown one after another in the
 * same window, so each is closed before the next. Pictures are taken at fixed points in fake time,
 * which makes the half-played animations repeatable.
 */
#include "reward_dialog_fixture.h"

#include "core/app_format.h"
#include "referral/ui/loading_more_row.h"
#include "referral/ui/reward_dialog.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/task_runner.h"

#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

class RewardDialogScreenshotTest : public RewardDialogTest, public ScreenVariantTest {
protected:
    QString prefix() const { return QStringLiteral("reward-dialog-") + variant().tag() + u'-'; }
    void shoot(const char* name) { saveScreenshot(window.get(), prefix() + QString::fromLatin1(name)); }
    void closeTop() {
        if (ModalLayer* top = host->topModal()) top->close();
        // Plays the closing animation, so the old dialog isn't in the next picture.
        settle(400ms);
    }
    static QString text(const char* key) { return appText(QString::fromLatin1(key)); }
    static QString named(const QString& name) {
        return appText(QStringLiteral("activity.center.rewardArrived.subtitle"), {{QStringLiteral("name"), name}});
    }
    // The labels as the service builds them, in the current locale.
    static QList<ActivityRewardLabel> labels(int count) {
        QList<ActivityRewardLabel> all{
            {RewardGlyph::accountBalanceWallet, QStringLiteral("Spring recharge bonus"),
             u'+' + formatMoneyWithCurrency(1500), RewardTone::primary},
            {RewardGlyph::bolt, text("activity.center.reward.label.traffic"), QStringLiteral("+5.00 GB"),
             RewardTone::accent},
            {RewardGlyph::schedule, text("activity.center.reward.label.planDays"),
             u'+' + appText(QStringLiteral("activity.checkin.unit.days"), {{QStringLiteral("n"), QStringLiteral("7")}}),
             RewardTone::primary},
        };
        // Takes the first labels in order; a count above three still gives three.
        return all.mid(0, count);
    }
};

TEST_P(RewardDialogScreenshotTest, NoneOneAndThreeLabelsMidCelebrationAndSettledAndTheLoadingRow) {
    applyScreenVariant(window.get(), variant());
    const QString title = text("activity.center.rewardArrived.title");
    const QString generic = text("activity.center.rewardArrived.generic");

    TaskProbe<void> one(showRewardDialog(generic, labels(1), named(QStringLiteral("Spring recharge bonus")), title));
    // At 400 ms the card is still growing in, which takes 480 ms. Another second brings it to 1.4
    // s, past the 1.2 s celebration.
    settle(400ms);
    shoot("one-mid");
    settle(1000ms);
    shoot("one-settled");
    closeTop();

    TaskProbe<void> three(showRewardDialog(generic, labels(3), named(generic), title));
    // At 520 ms the card has reached full size but the celebration is still running, a different
    // moment from the one-label picture.
    settle(520ms);
    shoot("three-mid");
    settle(1000ms);
    shoot("three-settled");
    closeTop();

    // Without labels the generic text serves twice: as the text in place of the tiles and as the
    // name in the subtitle.
    TaskProbe<void> none(showRewardDialog(generic, {}, named(generic), title));
    settle(1500ms);
    shoot("none-settled");
    closeTop();

    auto* list = new QWidget(window.get());
    // Centred across the fixture's 768 px window: (768 - 400) / 2 = 184.
    list->setGeometry(184, 280, 400, 3 * LoadingMoreRow::kRowHeight);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LoadingMoreRow(list));
    list->show();
    // The text at full opacity (1.2 s in), then near half (2.3 s in).
    settle(1200ms);
    shoot("loading-row-bright");
    settle(1100ms);
    shoot("loading-row-dim");
    // Deleting the list takes its row and layout with it, as both are its children.
    delete list;
}

INSTANTIATE_SCREEN_VARIANTS(RewardDialogScreenshotTest);

}  // namespace
