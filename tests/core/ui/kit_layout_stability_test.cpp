/*
 * Checks that kit widgets keep their place and their whole content when a text changes or a layout
 * gets crowded, and that a link which fails to open is reported in a toast. The layout tests build
 * a small column or row in the fixture's window, let it settle, change one thing and compare
 * positions or sizes with those measured before. Where a loop runs two cases, the column or box is
 * deleted at the end of each pass so that the next one starts with a free window.
 */
#include "kit_fixture.h"

#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "support/url_recorder.h"

#include <QHBoxLayout>
#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class KitLayoutStabilityTest : public KitTest {
public:
    // Gives an empty string when there is no toast card, so an empty result serves as "nothing was
    // said".
    QString lastToast() const {
        auto* card = qobject_cast<AppToastCard*>(host->toastCard());
        return card ? card->title() : QString();
    }
};

}  // namespace

TEST_F(KitLayoutStabilityTest, AFieldThatReservesItsErrorLineKeepsItsHeightWhenAnErrorAppears) {
    struct Case {
        const char* name;
        bool reserves;
        bool keepsHeight;
    };
    // The plain field is the counter-check: its button has to move, which shows that the
    // comparison below can see a shift at all.
    for (const Case& c : {Case{"reserving", true, true}, Case{"plain", false, false}}) {
        SCOPED_TRACE(c.name);
        auto* column = new QWidget(window.get());
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        AppTextField::Fields fields;
        fields.label = "E-mail";
        fields.reservesErrorLine = c.reserves;
        // Field and button start without a parent. The layout hands them to the column, so
        // deleting the column deletes them too.
        auto* field = new AppTextField(fields);
        auto* below = new PrimaryButton("Submit", [] {});
        layout->addWidget(field);
        layout->addWidget(below);
        // The stretch takes the spare height, so the button's top depends on the height of the
        // field above it and on nothing else that changes here.
        layout->addStretch();
        column->setGeometry(0, 0, 360, 400);
        column->show();
        settle();
        const int buttonTop = below->y();
        field->setErrorText(QString("Invalid e-mail address"));
        settle();
        // Compares two truths: with a reserved line the button must stay, without one it must
        // move.
        EXPECT_EQ(below->y() == buttonTop, c.keepsHeight);
        // Clearing the error has to bring the button back in both cases, also in the one where it
        // moved.
        field->setErrorText(std::nullopt);
        settle();
        EXPECT_EQ(below->y(), buttonTop);
        delete column;
    }
}

TEST_F(KitLayoutStabilityTest, ALongErrorWrapsUnderTheFieldInsteadOfEndingInAnEllipsis) {
    AppTextField::Fields fields;
    fields.label = "Password";
    fields.reservesErrorLine = true;
    // A child of the window on the stack: it goes at the end of the test, before the window, and
    // takes itself off the window's list of children.
    AppTextField field(fields, window.get());
    const int oneLine = field.heightForWidth(240);
    field.setErrorText(QString("Too short"));
    EXPECT_EQ(field.heightForWidth(240), oneLine) << "a short error fits the reserved line";
    field.setErrorText(QString("The password needs at least eight characters with letters and digits in it"));
    EXPECT_GT(field.heightForWidth(240), oneLine) << "a long one takes the lines it needs";
    // The height follows the width: at 2000 the same error needs fewer lines than at 240.
    EXPECT_LT(field.heightForWidth(2000), field.heightForWidth(240));
}

TEST_F(KitLayoutStabilityTest, AButtonWithReservedLabelsKeepsOneWidthWhileItsLabelChanges) {
    SecondaryButton button("Send code", {}, window.get());
    const int natural = button.sizeHint().width();
    button.setReservedLabels({"Send code", "60s"});
    EXPECT_EQ(button.sizeHint().width(), natural) << "the longest of them sets the width";
    for (const char* label : {"60s", "7s", "Send code"}) {
        button.setLabel(QString::fromLatin1(label));
        EXPECT_EQ(button.sizeHint().width(), natural) << label;
    }
    // The new list replaces the old one. The label shown is still "Send code", so the extra width
    // can come only from the reserved text.
    button.setReservedLabels({"Resend the code to my address"});
    EXPECT_GT(button.sizeHint().width(), natural);
}

TEST_F(KitLayoutStabilityTest, ACrowdedLayoutCannotCutTheEmptyStatesAction) {
    // A narrow row that a wide neighbour crowds, and a low column: the
    // layouts shrink what lets itself be shrunk.
    struct Case {
        const char* name;
        bool row;
    };
    for (const Case& c : {Case{"narrow row", true}, Case{"low column", false}}) {
        SCOPED_TRACE(c.name);
        auto* box = new QWidget(window.get());
        // The cast gives both branches of the conditional one common type, which two different
        // layout pointers do not have.
        QBoxLayout* layout = c.row ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* action = new PrimaryButton("Add device", [] {});
        auto* empty = new IllustratedEmptyState(AppIcons::inbox, "No devices",
                                                QString("Devices you sign in on appear here"), action);
        auto* neighbour = new QWidget;
        neighbour->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        neighbour->setMinimumSize(20, 20);
        // Stretch 3 to 1 offers the empty state about a quarter of the room, some 75 of 300 pixels
        // in either case. Its own minimum has to win against that share.
        layout->addWidget(neighbour, 3);
        layout->addWidget(empty, 1);
        box->setGeometry(0, 0, c.row ? 300 : 400, c.row ? 420 : 300);
        box->show();
        settle();
        EXPECT_GE(empty->height(), empty->heightForWidth(empty->width())) << "as high as its content";
        // The button may sit deeper inside the empty state, so its corner is mapped into the empty
        // state's coordinates before the two boxes are compared.
        const QRect button(action->mapTo(empty, QPoint(0, 0)), action->size());
        EXPECT_TRUE(empty->rect().contains(button)) << "the whole button shows";
        EXPECT_EQ(action->width(), action->sizeHint().width()) << "the button is as wide as its text";
        delete box;
    }
}

TEST_F(KitLayoutStabilityTest, ALinkThatNothingCanOpenTellsTheUser) {
    NeighbourServices::setConfigItem([](const QString&) -> WireJson { return nullptr; });
    {
        // A desktop without a browser: the launcher opens nothing.
        UrlRecorder desktop(false);
        // A legal link says that the launch failed, as the profile's links do.
        openBrandLink([] { return QString("https://vesk.example/tos"); });
        // The recorder notes the address although it reports a failed launch, so the toast below
        // stems from the failure and not from a link that was never tried.
        EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl("https://vesk.example/tos")});
        EXPECT_EQ(lastToast(), appText("profile.website.failed"));
        // Removes the first toast, or the next check could read the old one and pass without a new
        // message.
        host->removeToast(host->toastCard());
        EXPECT_FALSE(launchExternalUrl(QUrl("x-apple.systempreferences:com.apple.LoginItems-Settings.extension")));
        EXPECT_EQ(lastToast(), appText("profile.website.failed"));
        host->removeToast(host->toastCard());
    }
    UrlRecorder browser;
    openBrandLink([] { return QString("https://vesk.example/tos"); });
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://vesk.example/tos")});
    EXPECT_TRUE(lastToast().isEmpty()) << "an opened link says nothing";
    EXPECT_TRUE(launchExternalUrl(QUrl("https://vesk.example/privacy")));
}
