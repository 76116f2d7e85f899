/*
 * Gives invite page tests a window, a fake service and the means to open the page in a chosen
 * state. A test first shapes the fake's account, codes or next answer, then calls open(), which
 * builds the view and can wait for its first load. The catalogue and the shell are created and
 * registered at first use, so a test that wants them present from the start asks for them before
 * open().
 */
#pragma once

#include "invite_ui_fixture.h"

#include "../invite_build_stack.h"
#include "home/main_shell_interface.h"
#include "referral/ui/invite_view.h"
#include "shop/plan_api.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"

#include <memory>

namespace invitepage {
inline FakeJson json(const char* text) {
    return FakeJson::parse(text);
}

// Records the tab switches of the shell.
class RecordingShell final : public MainShellInterface {
public:
    int switchTab(int tab) override {
        tabs << tab;
        return tab;
    }
    QList<int> tabs;
};
}  // namespace invitepage

// The invite page in the window, over the invite stack: the invite and
// account repositories registered as the start-up table registers them, the
// package reader of the build tests and, on demand, the plan catalogue.
class InvitePageTest : public InviteUiTest {
protected:
    void SetUp() override {
        // The reader is handed a pointer to a member of this fixture, so TearDown() has to clear
        // it before the fixture is destroyed.
        DeviceFactsReader::setInstance(&package);
        stack.invites().clientVersion = package.version;
        InviteUiTest::SetUp();
        ServiceRegistry& registry = ServiceRegistry::instance();
        // The stack owns both repositories; the empty deleter keeps the registry's shared pointers
        // from destroying them as well.
        registry.put<InviteRepository>(std::shared_ptr<InviteRepository>(&stack.repository, [](InviteRepository*) {}));
        registry.put<UserRepository>(
            std::shared_ptr<UserRepository>(&stack.account.userRepository, [](UserRepository*) {}));
    }
    void TearDown() override {
        // The QPointer turns null when the view is deleted, so a page the test has already closed
        // is skipped here.
        if (page) delete page.data();
        pump();
        ServiceRegistry& registry = ServiceRegistry::instance();
        if (m_catalogue) registry.remove<PlanCatalogController>();
        registry.remove<PlanRepository>();
        registry.remove<UserRepository>();
        registry.remove<InviteRepository>();
        if (m_shell) registry.remove<MainShellInterface>();
        InviteUiTest::TearDown();
        DeviceFactsReader::setInstance(nullptr);
    }

    FakeAccounts::Account& account() { return stack.serviceAccount(); }
    void loadUser() { EXPECT_TRUE(stack.drive(stack.account.user->refresh(true))); }
    // The fake shop's catalogue (partner plans 11 with invite builds, 12 without).
    PlanCatalogController& catalogue() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        if (!m_catalogue) {
            m_planApi = std::make_unique<PlanApi>(*stack.envelope.api);
            m_planRepository = std::make_unique<PlanRepository>(*m_planApi);
            registry.put<PlanRepository>(
                std::shared_ptr<PlanRepository>(m_planRepository.get(), [](PlanRepository*) {}));
            m_catalogue = std::make_shared<PlanCatalogController>(*m_planRepository);
            registry.put<PlanCatalogController>(m_catalogue);
            // Waits only for the status to leave loading, which does not prove that the load
            // succeeded.
            stack.waitFor([this] { return m_catalogue->status() != PageState::loading; });
        }
        return *m_catalogue;
    }
    invitepage::RecordingShell& shell() {
        if (!m_shell) {
            m_shell = std::make_shared<invitepage::RecordingShell>();
            ServiceRegistry::instance().put<MainShellInterface>(m_shell);
        }
        return *m_shell;
    }
    // Pairs the caller's statistics with the current user's codes from the fake. Call it before
    // the fetch it is meant to answer.
    void answerStats(const char* stat) {
        stack.answerNext(FakeInvites::kFetchPath, FakeAnswer::ok({{"codes", stack.invites().codes(stack.currentEmail)},
                                                                  {"stat", invitepage::json(stat)}}));
    }
    // With `loaded` false it returns without waiting, so that the loading state can be looked at.
    // Otherwise it waits until the status leaves loading, which a failed load does too. The window
    // is the view's parent; `page` only watches it.
    InviteView* open(bool loaded = true) {
        page = new InviteView(window.get());
        page->setGeometry(window->rect());
        page->show();
        if (loaded) {
            stack.waitFor([this] { return page->controller().status() != PageState::loading; });
            settle();
        }
        return page;
    }

    TestPackage package;
    QPointer<InviteView> page;

private:
    // The declaration order matters: members are destroyed in reverse, so the fixture lets go of
    // the controller before the repository it was built on, and of the repository before its API.
    std::unique_ptr<PlanApi> m_planApi;
    std::unique_ptr<PlanRepository> m_planRepository;
    std::shared_ptr<PlanCatalogController> m_catalogue;
    std::shared_ptr<invitepage::RecordingShell> m_shell;
};
