#pragma once

#include "../invite_stack.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "support/overlay_panels.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The invite elements in a themed window of 768 × 720 with its overlay
// (en_US unless a test picks another locale), over the invite stack's fake
// service and fake time; the signed-in account holds 1000 cents of
// commission unless a test signs in again. Toasts are recorded.
class InviteUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        RecordingToasts* toasts = &stack.toasts;
        AppToast::setOverlayFinder([toasts](const QObject*) -> AppToastOverlay* { return toasts; });
        window->show();
        QApplication::setActiveWindow(window.get());
        stack.signIn(commission());
        stack.refreshSite();
    }
    void TearDown() override {
        window.reset();
        pump();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    virtual qint64 commission() const { return 1000; }

    static void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(400)) {
        using namespace std::chrono_literals;
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            stack.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    OverlayHost* overlay() const { return OverlayHost::of(window.get()); }
    template <typename T>
    T* panel() const {
        return topPanelOf<T>(overlay());
    }
    // Places `content` in the window, `width` wide, at the top.
    template <typename T>
    T* place(T* content, int width = 480) {
        content->setParent(window.get());
        content->setGeometry(20, 20, width, std::max(content->sizeHint().height(), 100));
        content->show();
        pump();
        return content;
    }

    static QString text(const char* key) { return appText(QString::fromLatin1(key)); }

    InviteStack stack;
    std::unique_ptr<QWidget> window;

private:
    std::optional<QString> m_savedLocale;
};
