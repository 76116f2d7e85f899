#pragma once

#include "shop_stack.h"

#include "core/app_translations.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

// The window a shop page test shows its page in: 768 × 720, the light
// theme, en_US (the locale before it is restored at the end), with its
// overlay; toasts go to the stack's recorder. Time is the stack's fake time.
class ShopPageWindow {
public:
    explicit ShopPageWindow(ShopStack& stack)
        : m_stack(stack), m_savedLocale(AppTranslations::instance().currentLocale()) {
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        RecordingToasts* toasts = &stack.toasts;
        AppToast::setOverlayFinder([toasts](const QObject*) -> AppToastOverlay* { return toasts; });
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    ~ShopPageWindow() {
        window.reset();
        pump();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }
    ShopPageWindow(const ShopPageWindow&) = delete;
    ShopPageWindow& operator=(const ShopPageWindow&) = delete;

    // Lets queued work, repaints and deferred deletes run.
    static void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(300)) {
        using namespace std::chrono_literals;
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            m_stack.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    // Puts `page` in the app's content frame, filling the window.
    AppContentFrame* frame(QWidget* page) {
        auto* frame = new AppContentFrame(page, 1.0, window.get());
        frame->setGeometry(window->rect());
        frame->show();
        return frame;
    }

    std::unique_ptr<QWidget> window;

private:
    ShopStack& m_stack;
    std::optional<QString> m_savedLocale;
};
