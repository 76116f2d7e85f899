/*
 * Gives the reward dialog tests a themed window, an overlay host and a fake clock. settle() moves
 * the clock in frame-sized steps and pump() delivers the events after each, so animations advance
 * by exact amounts. TearDown() uses the host, so a test that destroys the window must install a
 * new one before it ends.
 */
#pragma once

#include "core/app_translations.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "referral/activity_reward.h"
#include "support/fake_time.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A themed window (768 × 720, en_US unless set) with its overlay on fake
// time, for the reward dialog and the rewards list's rows.
class RewardDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        window->setAutoFillBackground(true);
        host = OverlayHost::install(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override {
        // A test may end with a dialog open, or several stacked. Each is closed from the top and
        // given 400 ms to leave; the loop goes on until none is left.
        while (ModalLayer* top = host->topModal()) {
            top->close();
            settle(std::chrono::milliseconds(400));
        }
        window.reset();
        pump();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    void pump() {
        QCoreApplication::processEvents();
        // Deferred deletions aren't handled by processEvents() outside an event loop, so closed
        // widgets would otherwise linger.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(300)) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += std::chrono::milliseconds(16)) {
            // The last step is shortened so that the total is exact: 400 ms is 25 full frames, 500
            // ms is 31 and a 4 ms rest.
            time->advance(std::min(std::chrono::milliseconds(16), by - done));
            pump();
        }
    }

    // The middle label alone has the accent tone, so a test can tell whether tones follow their
    // labels.
    static QList<ActivityRewardLabel> threeLabels() {
        return {{RewardGlyph::accountBalanceWallet, QStringLiteral("Spring recharge bonus"), QStringLiteral("+¥15.00"),
                 RewardTone::primary},
                {RewardGlyph::bolt, QStringLiteral("Invite friends"), QStringLiteral("+5.00 GB"), RewardTone::accent},
                {RewardGlyph::schedule, QStringLiteral("Yearly plan gift"), QStringLiteral("+7 days"),
                 RewardTone::primary}};
    }

    ScopedFakeTime time;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
