/*
 * Checks the consent step at boot: the boot task stays pending while the dialog is up, accepting
 * stores the consent and lets it go on, and refusing ends the process. The dialog is installed as
 * a boot hook, and the process exit is replaced by a recorder so that a refusal can be observed.
 * Stored consent lives in a temporary support directory, new for each test.
 */
#include "home/ui/legal_consent_dialog.h"
#include "app/boot_controller.h"
#include "app/boot_ui_hooks.h"
#include "app/ui/boot_ui.h"
#include "core/app_log.h"
#include "core/local_storage.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/legal_agreement_text.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The consent step of a boot controller that has only a key-value store,
// with the real dialog over the kit's window.
class LegalConsentTest : public KitTest {
protected:
    // The controller gets a raw pointer to the storage, so the storage is loaded first and has to
    // outlive it. The exit hook is swapped before any dialog can appear, as a real exit would end
    // the test run.
    void SetUp() override {
        KitTest::SetUp();
        storage = LocalStorage::load(support.path());
        BootController::Services services;
        services.storage = storage.get();
        controller = std::make_unique<BootController>(services);
        installLegalConsentUi();
        setLegalConsentProcessExit([this](int status) { exits << status; });
    }
    // The exit hook captures the fixture, so it is cleared before the fixture goes away.
    void TearDown() override {
        setLegalConsentProcessExit({});
        BootUi::resetForTesting();
        KitTest::TearDown();
        controller.reset();
    }

    // Null both when no modal is up and when the top panel is some other kind of dialog.
    LegalConsentDialog* shownDialog() const {
        ModalLayer* layer = topModal();
        return layer ? qobject_cast<LegalConsentDialog*>(layer->panel()) : nullptr;
    }
    // Lets the store's write go out.
    void flushStore() {
        // Each pass gives the event loop a turn, since a write may need more than one to finish.
        for (int i = 0; i < 5; ++i) settle(0ms);
    }

    // Members are destroyed in reverse order, so the directory outlasts the storage that was
    // loaded from it.
    ScopedSupportDir support;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<BootController> controller;
    QList<int> exits;
};
}  // namespace

TEST_F(LegalConsentTest, TheBootWaitsOnTheDialogWhichOnlyItsAcceptButtonCloses) {
    TaskProbe<void> step(controller->ensureLegalConsent());
    settle();
    LegalConsentDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleView()->text(), appText("legal.consent.title"));
    EXPECT_EQ(dialog->acceptButton()->label(), appText("legal.consent.accept"));
    EXPECT_EQ(dialog->refuseButton()->label(), appText("legal.consent.refuse"));
    const QList<TextSpan> spans = dialog->agreementText()->spans();
    // Asserted because the spans are indexed next. The two document names sit at 1 and 3, with
    // plain text around them.
    ASSERT_EQ(spans.size(), 5);
    EXPECT_EQ(spans[1].text, appText("legal.tos"));
    EXPECT_EQ(spans[3].text, appText("legal.privacy"));

    // A tap beside the card, Escape and the kit's close leave it up.
    clickAt(window.get(), QPoint(5, 5));
    pressKey(topModal(), Qt::Key_Escape);
    closeDialog();
    settle();
    EXPECT_FALSE(step.isDone());
    ASSERT_NE(shownDialog(), nullptr);
    // Failed attempts to dismiss the dialog must not count as consent.
    EXPECT_FALSE(storage->getBool("legal.consent_accepted"));

    click(shownDialog()->acceptButton());
    settle();
    flushStore();
    EXPECT_TRUE(step.isDone());
    EXPECT_TRUE(storage->getBool("legal.consent_accepted"));
    EXPECT_TRUE(exits.isEmpty());

    // Once accepted, a later boot goes on without a dialog.
    TaskProbe<void> again(controller->ensureLegalConsent());
    settle();
    EXPECT_TRUE(again.isDone());
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(LegalConsentTest, RefusingEndsTheProcessWithStatusZeroAndStoresNothing) {
    TaskProbe<void> step(controller->ensureLegalConsent());
    settle();
    ASSERT_NE(shownDialog(), nullptr);
    click(shownDialog()->refuseButton());
    settle();
    flushStore();
    EXPECT_EQ(exits, QList<int>{0});
    // The replaced exit returns, unlike a real one, so this shows that the boot does not carry on
    // after a refusal.
    EXPECT_FALSE(step.isDone());
    // Looks for the key itself, because reading the value would give false for a stored refusal
    // too.
    EXPECT_FALSE(storage->contains("legal.consent_accepted"));
}

TEST_F(LegalConsentTest, RefusingWritesTheTurnsLogLinesBeforeTheProcessEnds) {
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    AppLog::openDailyLogFile(logs.path());
    ASSERT_TRUE(AppLog::currentLogPath());
    const QString path = *AppLog::currentLogPath();
    QByteArray writtenAtExit;
    // Reads the log from inside the exit hook, which captures what is on disk at that moment and
    // not what is written later. It refers to locals of this test, so it is only valid until the
    // test body ends.
    setLegalConsentProcessExit([&](int status) {
        exits << status;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) writtenAtExit = file.readAll();
    });
    TaskProbe<void> step(controller->ensureLegalConsent());
    settle();
    ASSERT_NE(shownDialog(), nullptr);
    // Logged in the same turn as the click, with no settle in between, so the line reaches the
    // file only if refusing writes out pending lines.
    AppLog::info(QStringLiteral("a line of the refusal's turn"));
    click(shownDialog()->refuseButton());
    // Checked straight after the click: the exit has to happen within it, not in a later turn.
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(writtenAtExit.contains("a line of the refusal's turn")) << writtenAtExit.toStdString();
    EXPECT_TRUE(writtenAtExit.contains("legal consent refused")) << writtenAtExit.toStdString();
    // Resets the log sink while the temporary directory still exists, so later tests do not
    // inherit this one's file.
    AppLog::setSinkForTesting(nullptr, QString());
}
