/*
 * Gives the notice tests a themed window with an overlay host and a NoticeStack whose fake time
 * they move by hand. A test calls open() to put the page into a frame, settle() to play
 * animations, loaded() to wait for a refresh and topPanel() to reach the dialog on top. Nothing
 * moves in fake time unless a test advances it, and pump() delivers the Qt events in between.
 */
#pragma once

#include "../notice_stack.h"

#include "core/app_translations.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "referral/ui/notifications_page.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// The notification centre over the notice stack in a themed window
// (768 × 720, en_US unless set) with its overlay, on the stack's fake time;
// the stack's recording navigator takes the routes.
class NoticesUiTest : public ::testing::Test {
protected:
    // The locale is saved before it is changed, because it belongs to a process-wide instance and
    // TearDown() has to put it back.
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        stack.signIn();
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        window->setAutoFillBackground(true);
        host = OverlayHost::install(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override {
        close();
        // The page is gone by now; two seconds of fake time let running animations end while the
        // window still exists.
        settle(std::chrono::seconds(2));
        window.reset();
        pump();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    void pump() {
        QCoreApplication::processEvents();
        // processEvents() alone leaves deleteLater() objects alive when no event loop is running,
        // so their deletion is sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(300)) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += std::chrono::milliseconds(16)) {
            // The last step is cut to what remains: 300 ms is 18 frames of 16 ms (288 ms) and one
            // of 12 ms.
            stack.envelope.time->advance(std::min(std::chrono::milliseconds(16), by - done));
            pump();
        }
    }
    // Opens the route's page; unless `waiting` is off, until its first refresh ended.
    NotificationsPage* open(bool waiting = true) {
        page = qobject_cast<NotificationsPage*>(createNotificationsPage());
        EXPECT_TRUE(page);
        frame = new AppContentFrame(page, 1.0, window.get());
        frame->setGeometry(window->rect());
        frame->show();
        if (waiting) loaded();
        return page;
    }
    void loaded() {
        // Waits on the service's flag, not the page's; the settle() after it gives the page time
        // to show the result.
        EXPECT_TRUE(stack.account.waitFor([&] { return !stack.notices->loading(); }));
        settle();
    }
    void close() {
        // Both pointers are cleared, so a second call, such as TearDown() after a test's own
        // close(), deletes null and does nothing.
        delete frame;
        frame = nullptr;
        page = nullptr;
        pump();
    }
    template <typename T>
    T* topPanel() const {
        ModalLayer* layer = host->topModal();
        // Null both when no modal is open and when the top panel is of another type, so callers
        // check before they dereference.
        return layer ? qobject_cast<T*>(layer->panel()) : nullptr;
    }

    NoticeStack stack;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;
    AppContentFrame* frame = nullptr;
    NotificationsPage* page = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
