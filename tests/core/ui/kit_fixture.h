#pragma once

#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <memory>

// A root window (800 × 600, light theme, zh_CN) with its overlay, on fake
// time. Widgets made for a test go into the window or its overlay and are
// destroyed with it before the fake time goes.
class KitTest : public ::testing::Test {
public:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
        NeighbourServices::resetForTesting();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        host = OverlayHost::install(window.get());
        window->show();
        // Keyboard focus needs an active window.
        QApplication::setActiveWindow(window.get());
        pumpEvents();
    }

    void TearDown() override {
        // Lets exit motions and toasts finish on this test's clock.
        settle(std::chrono::seconds(10));
        window.reset();
        pumpEvents();
        NeighbourServices::resetForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // Advances fake time and lets queued resumptions (dialog answers) run.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(400)) {
        // Widgets added to a shown parent are shown by a queued call.
        pumpEvents();
        time->advance(by);
        pumpEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        time->advance(std::chrono::milliseconds(0));
    }

    ModalLayer* topModal() const { return host->topModal(); }

    ScopedFakeTime time;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
