/*
 * Drives the ticket list and the conversation as whole pages, without a running event loop or a
 * real service. Opening a page makes a route scope, registers the route's dependencies, enters the
 * scope and only then creates the view and puts it in a frame on the window. Time moves only when
 * a test moves it, through settle(), or through the waits that idle() and openChat() run on the
 * stack. One page is up at a time, so closePage() comes before the next page is opened; TearDown()
 * calls it once more for the last one.
 */
#pragma once

#include "../ticket_stack.h"

#include "core/app_translations.h"
#include "core/route_scope.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "support/ticket_chat_controller.h"
#include "support/ticket_list_controller.h"
#include "support/ui/ticket_chat_view.h"
#include "support/ui/ticket_list_view.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// The ticket screens as their routes make them (the route's scope with its
// controller, the page in the app's content frame) in a themed window of
// 768 × 720 (en_US unless a test picks another locale), over the ticket
// stack's fake service and fake time. Navigation is recorded.
class TicketsUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The translations are one instance for the whole process, so the locale found here is put
        // back in TearDown() for the tests that follow.
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        RecordingToasts* toasts = &stack.toasts;
        // Screenshots show the window's own toasts.
        if (recordsToasts())
            AppToast::setOverlayFinder([toasts](const QObject*) -> AppToastOverlay* { return toasts; });
        window->show();
        QApplication::setActiveWindow(window.get());
        stack.signIn();
    }
    void TearDown() override {
        // The page has to go before the window: the frame is the window's child, and destroying
        // the window first would leave closePage() deleting a frame that is already gone.
        closePage();
        window.reset();
        pump();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    virtual bool recordsToasts() const { return true; }

    // processEvents() alone does not carry out deleteLater() outside an event loop, so those
    // events are sent by hand; the second pass handles whatever the deletions posted.
    static void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(300)) {
        using namespace std::chrono_literals;
        pump();
        // The last step is cut to what is left: 300 ms makes 18 frames of 16 ms and one of 12 ms.
        // With zero only the pump above runs.
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            stack.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    OverlayHost* overlay() const { return OverlayHost::of(window.get()); }
    void resize(int width, int height) {
        window->resize(width, height);
        if (frame) frame->setGeometry(window->rect());
        pump();
    }

    TicketsService& tickets() { return *stack.tickets; }
    bool quiet() { return !tickets().loading() && !tickets().loadingMore(); }
    // Until nothing loads and no queued check asked for another page.
    void idle() {
        // Being quiet once is not enough, since a queued check may start another fetch. Each round
        // therefore lets 300 ms pass and returns only if the list is still quiet and the fetch
        // count has not moved. The assertions here leave idle() alone; the calling test goes on.
        for (int round = 0; round < 10; ++round) {
            ASSERT_TRUE(stack.waitFor([&] { return quiet(); }));
            const int asked = stack.fetches();
            settle();
            if (quiet() && stack.fetches() == asked) return;
        }
        FAIL() << "the list never came to rest";
    }

    TicketListView* openList(bool waiting = true) {
        m_scope = std::make_unique<RouteScope>();
        addTicketListRouteDependencies(*m_scope);
        m_scope->enter();
        listPage = qobject_cast<TicketListView*>(createTicketListView());
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(listPage);
        show(listPage);
        if (waiting) idle();
        return listPage;
    }
    TicketChatView* openChat(const QString& id, bool waiting = true) {
        m_scope = std::make_unique<RouteScope>();
        m_scope->setParameters({{QStringLiteral("id"), id}});
        addTicketChatRouteDependencies(*m_scope);
        m_scope->enter();
        // The id is given twice, as a scope parameter above and in the route context here, and
        // both must name the same ticket.
        RouteContext context{QStringLiteral("/tickets/chat/:id"),
                             QStringLiteral("/tickets/chat/") + id,
                             {{QStringLiteral("id"), id}},
                             {}};
        chatPage = qobject_cast<TicketChatView*>(createTicketChatView(context));
        EXPECT_TRUE(chatPage);
        show(chatPage);
        if (waiting) {
            EXPECT_TRUE(stack.waitFor([&] { return chatPage->isOpened(); }));
            settle(std::chrono::milliseconds(400));
        }
        return chatPage;
    }
    void closePage() {
        // Also fine with no page open: deleting null does nothing and the scope is checked. The
        // widgets go before the scope is left, so no page outlives the scope it was made in.
        delete frame;
        frame = nullptr;
        listPage = nullptr;
        chatPage = nullptr;
        if (m_scope) m_scope->leave();
        m_scope.reset();
        pump();
    }

    QString text(const char* key) const { return appText(QString::fromLatin1(key)); }
    QString toast(const char* type, const char* key) const { return QString::fromLatin1(type) + ": " + text(key); }

    // Declared before the window and the scope, so it is destroyed after both of them.
    TicketStack stack;
    RecordingNavigator navigator;
    std::unique_ptr<QWidget> window;
    AppContentFrame* frame = nullptr;
    TicketListView* listPage = nullptr;
    TicketChatView* chatPage = nullptr;

private:
    void show(QWidget* page) {
        frame = new AppContentFrame(page, 1.0, window.get());
        frame->setGeometry(window->rect());
        frame->show();
        pump();
    }

    std::unique_ptr<RouteScope> m_scope;
    std::optional<QString> m_savedLocale;
};
