#pragma once

#include "home_stack.h"
#include "support/overlay_panels.h"
#include "support/widget_events.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "home/ui/home_page.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The home page as the shell shows it, in a themed window with its overlay,
// over the home stack (fake service, account, node list, scripted
// neighbours) on its fake time. Toasts stay with the stack's recorder.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
        h = std::make_unique<HomeStack>();
        window = std::make_unique<QWidget>();
        window->resize(768, 692);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        host = OverlayHost::install(window.get());
        AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return &h->stack.toasts; });
    }
    void TearDown() override {
        settle(std::chrono::seconds(2));
        window.reset();
        pump();
        h.reset();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // The node list answers every refresh with the same two nodes.
    void nodesAnswer() {
        const QList<ServerNode> nodes{testNode(7, "JP", true, "Tokyo 7"), testNode(8, "SG", true, "Singapore 8")};
        h->stack.useNodes(nodes);
        for (int i = 0; i < 20; ++i) h->stack.repository.answerNodes(nodes);
    }
    // Signs in with the account's data loaded, enters "/shell" and shows the page.
    HomePage* showPage(bool withData = true) {
        if (withData) h->signInWithData();
        nodesAnswer();
        HomeController& home = h->enterShell();
        page = new HomePage(home, window.get());
        page->setGeometry(window->rect());
        page->show();
        window->show();
        QApplication::setActiveWindow(window.get());
        settle(std::chrono::milliseconds(400));
        return page;
    }
    HomeController& controller() { return ServiceRegistry::instance().get<HomeController>(); }

    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting sockets, frames and queued calls run.
    void settle(std::chrono::milliseconds by) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += std::chrono::milliseconds(16)) {
            h->stack.envelope.time->advance(std::min(std::chrono::milliseconds(16), by - done));
            pump();
        }
    }
    // Lets requests to the fake service finish without moving time.
    template <typename Done>
    void waitFor(Done done) {
        h->stack.envelope.pumpUntil(done, std::chrono::seconds(10));
        pump();
    }
    QStringList toasts() const { return h->stack.toasts.shown; }
    // A drag across whatever lies at `from` in the window, as the window system delivers it.
    void dragAt(QPoint from, QPoint to) {
        QWidget* target = window->childAt(from);
        if (!target) target = window.get();
        drag(target, target->mapFrom(window.get(), from), target->mapFrom(window.get(), to));
    }

    std::unique_ptr<HomeStack> h;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;
    HomePage* page = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
