/*
 * Drives the page of direct domains the way a user does, through its field, buttons and dialogs,
 * and checks both ends: the list kept by stack.settings and what the page shows of it. Input goes
 * from the page to the settings controller and the page follows the controller's list, so a test
 * may also change the controller directly and expect the page to keep up. A settle() separates an
 * action from the checks that read its result.
 */
#include "connection/ui/direct_domains_page.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "vpn_settings_screens_fixture.h"

#include <QPlainTextEdit>

using namespace std::chrono_literals;

namespace {

class DirectDomainsPageTest : public VpnScreensTest {
protected:
    DirectDomainsPage* openPage() { return show(new DirectDomainsPage(*stack.settings, *stack.vpn)); }

    void addTyped(DirectDomainsPage* page, const QString& typed) {
        retype(page->field(), typed);
        click(page->addButton());
        settle();
    }

    // Opens the import dialog, types `text` into it and confirms.
    void importText(DirectDomainsPage* page, const QString& text) {
        click(page->importButton());
        settle();
        ConfirmDialog* dialog = topPanel<ConfirmDialog>();
        // A failed ASSERT returns from this helper alone; the test that called it goes on with its
        // next line.
        ASSERT_NE(dialog, nullptr);
        auto* input = dialog->findChild<AppTextField*>();
        ASSERT_NE(input, nullptr);
        // Several lines, since the import takes one domain per line.
        EXPECT_FALSE(input->isSingleLine());
        input->setText(text);
        click(dialog->confirmButton());
        settle();
        EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr) << "confirming closes the dialog";
    }
};

}  // namespace

TEST_F(DirectDomainsPageTest, AddingNormalisesAndClearsTheFieldWhileARefusalStaysUnderIt) {
    DirectDomainsPage* page = openPage();
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_EQ(page->emptyState()->titleView()->text(), appText("vpn_settings.direct.empty.title"));

    addTyped(page, "HTTPS://Sub.Example.com:443/path");
    EXPECT_EQ(stack.settings->customDirectDomains(), QStringList{"sub.example.com"});
    EXPECT_EQ(page->field()->text(), "");
    EXPECT_EQ(page->field()->errorText(), std::nullopt);
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows()[0]->domain(), "sub.example.com");
    EXPECT_EQ(page->countLine()->text(), appText("vpn_settings.direct.count.limit", {{"count", "1"}, {"max", "500"}}));

    // Compared after normalising, so it equals the stored sub.example.com despite its capitals.
    addTyped(page, "sub.EXAMPLE.com");
    EXPECT_EQ(page->field()->errorText(), appText("vpn_settings.direct.err.duplicate"));
    EXPECT_EQ(page->field()->text(), "sub.EXAMPLE.com") << "a refused entry keeps the typed text";

    addTyped(page, "*.example.org");
    EXPECT_EQ(page->field()->errorText(), std::nullopt) << "a leading *. is dropped by normalising";
    retype(page->field(), "   ");
    click(page->addButton());
    settle();
    // The two are sub.example.com and example.org.
    EXPECT_EQ(stack.settings->customDirectDomains().size(), 2) << "a blank field does nothing";

    retype(page->field(), "1.2.3.4");
    pressKey(page->field()->editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(page->field()->errorText(), appText("vpn_settings.direct.err.ip")) << "Enter runs the add flow";
}

TEST_F(DirectDomainsPageTest, ImportShowsTheToastThatMatchesItsCounts) {
    stack.account.drive(stack.settings->addDirectDomain("old.example"));
    DirectDomainsPage* page = openPage();
    importText(page, "a.example\nb.example\n\nold.example\n10.1.2.3\nc.example");
    EXPECT_EQ(lastToast(),
              "success: " + appText("vpn_settings.direct.import.partial", {{"added", "3"}, {"skipped", "2"}}));
    EXPECT_EQ(page->rows().size(), 4);

    // With nothing skipped the toast leaves out the skipped count; with nothing added and nothing
    // skipped it becomes a warning.
    importText(page, "d.example");
    EXPECT_EQ(lastToast(), "success: " + appText("vpn_settings.direct.import.done", {{"added", "1"}}));

    importText(page, "\n\n");
    EXPECT_EQ(lastToast(), "warning: " + appText("vpn_settings.direct.import.none"));

    // Counted before the dialog opens, so that a toast after cancelling would show as a
    // difference.
    const int shown = int(stack.toasts.shown.size());
    click(page->importButton());
    settle();
    ConfirmDialog* dialog = topPanel<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<AppTextField*>()->setText("e.example");
    click(dialog->cancelButton());
    settle();
    EXPECT_EQ(stack.toasts.shown.size(), shown) << "a cancelled import changes nothing";
    EXPECT_FALSE(stack.settings->customDirectDomains().contains("e.example"));
}

TEST_F(DirectDomainsPageTest, RemovingAsksFirstAndClearingIsOfferedOnlyForAFullList) {
    DirectDomainsPage* page = openPage();
    EXPECT_FALSE(page->clearButton()->isTapEnabled()) << "nothing to clear";
    // Changed through the controller, not the page: the clear button has to follow the list.
    stack.account.drive(stack.settings->importDirectDomains("a.example\nb.example"));
    settle();
    EXPECT_TRUE(page->clearButton()->isTapEnabled());

    click(page->rows()[0]->deleteButton());
    settle();
    ConfirmDialog* question = topPanel<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    click(question->cancelButton());
    settle();
    EXPECT_EQ(stack.settings->customDirectDomains().size(), 2);
    // The row is looked up again instead of being kept from the first click, so the test does not
    // depend on a row widget surviving the dialog.
    click(page->rows()[0]->deleteButton());
    settle();
    click(topPanel<ConfirmDialog>()->confirmButton());
    settle();
    EXPECT_EQ(stack.settings->customDirectDomains(), QStringList{"b.example"});

    click(page->clearButton());
    settle();
    click(topPanel<ConfirmDialog>()->confirmButton());
    settle();
    EXPECT_TRUE(stack.settings->customDirectDomains().isEmpty());
    // An emptied list is stored as an empty JSON array; the key is not removed.
    EXPECT_EQ(stack.storage.getString("vpn.direct_domains"), "[]");
    EXPECT_EQ(lastToast(), "success: " + appText("vpn_settings.direct.cleared"));
    EXPECT_NE(page->emptyState(), nullptr);
    EXPECT_FALSE(page->clearButton()->isTapEnabled());
}

TEST_F(DirectDomainsPageTest, TheScopeNoteFollowsTheRoutingMode) {
    DirectDomainsPage* page = openPage();
    EXPECT_TRUE(page->scopeNote()->isSmart());
    EXPECT_EQ(page->scopeNote()->text(), appText("vpn_settings.direct.scope.smart"));
    // The mode changes while the page is open, so the note has to update in place and not just
    // when the page is built.
    stack.vpn->setRoutingMode(RoutingMode::proxy);
    settle();
    EXPECT_EQ(page->scopeNote()->text(), appText("vpn_settings.direct.scope.global"));
    addTyped(page, "still.example");
    EXPECT_EQ(stack.settings->customDirectDomains(), QStringList{"still.example"}) << "the list stays editable";
}
