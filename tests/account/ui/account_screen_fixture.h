/*
 * Puts a themed, shown 800 by 760 window over the account services and gives tests helpers that
 * move fake time, sockets and Qt events together. A test places a page, acts on it, then waits
 * with settle or until before it looks at the result. SetUp changes process-wide state that
 * TearDown puts back, so a subclass calls the base SetUp first and the base TearDown last.
 */
#pragma once

#include "../account_stack.h"
#include "../login_fixture.h"
#include "api/api_errors.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "support/overlay_panels.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

inline QString accountText(const char* key, const TranslationParams& params = {}) {
    return appText(QString::fromLatin1(key), params);
}

// The account services over the fake service (AccountStack) with a themed
// root window and its overlay, on the stack's fake time, in English; toasts
// are recorded.
class AccountScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        NeighbourServices::resetForTesting();
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        window = std::make_unique<QWidget>();
        window->resize(800, 760);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        host = OverlayHost::install(window.get());
        toasts.install();
        window->show();
        QApplication::setActiveWindow(window.get());
        pumpEvents();
    }

    void TearDown() override {
        settle(std::chrono::seconds(10));
        window.reset();
        pumpEvents();
        // Deferred deletions are flushed while the stack still exists, because widgets waiting for
        // deletion may refer to its services.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stack.drain();
        NeighbourServices::resetForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    FakeTime& time() { return *stack.envelope.time; }

    // Advances fake time and lets queued resumptions and answers run.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(400)) {
        pumpEvents();
        time().advance(by);
        // The condition is never true, so the pump uses its whole 30 ms for answers from the
        // sockets.
        stack.envelope.pumpUntil([] { return false; }, std::chrono::milliseconds(30));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Advancing by zero runs timers that the answers above made due at once.
        time().advance(std::chrono::milliseconds(0));
        pumpEvents();
    }

    // Pumps sockets and fake timers until `done` (real-time bound).
    template <typename Done>
    bool until(Done done) {
        // At most 200 rounds; settle alone adds 50 ms of fake time in each, 10 s in all. `done` is
        // called many times, so it must have no side effects.
        for (int round = 0; round < 200 && !done(); ++round) {
            stack.envelope.pumpUntil(done, std::chrono::milliseconds(50));
            settle(std::chrono::milliseconds(50));
        }
        return done();
    }

    // Places `page` over the whole window, under the overlay.
    template <typename Page>
    Page* place(Page* page) {
        // The window now owns the page. Setting a parent hides a widget, hence the show() below,
        // and the size is taken once, so a test resizes the window before placing.
        page->setParent(window.get());
        page->setGeometry(window->rect());
        page->lower();
        page->show();
        settle();
        return page;
    }

    template <typename T>
    T* topPanel() const {
        return topPanelOf<T>(host);
    }

    // The shown dialog's texts (title, message, labels).
    QStringList dialogTexts() const {
        QStringList texts;
        if (auto* dialog = topPanel<ConfirmDialog>())
            for (auto* view : dialog->findChildren<PlainTextView*>()) texts << view->text();
        return texts;
    }

    AccountStack stack;
    ToastRecorder toasts;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
