#pragma once

#include "connection/connection_stack.h"
#include "support/overlay_panels.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include "account/user_controller.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/tappable_widget.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/find_best_model.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/nodes_controller.h"
#include "nodes/ui/nodes_screen_services.h"

#include <QApplication>
#include <QHash>

#include <gtest/gtest.h>

// A native answer given after a delay on the timer service.
inline QCoro::Task<QVariant> nativeAnswerAfter(QVariant value, std::chrono::milliseconds delay) {
    if (delay.count() > 0) co_await TimerService::instance().sleepFor(delay);
    co_return value;
}

// The node id a probe's outbounds name (the first outbound's "node_id").
inline qint64 probedNodeId(const QVariantMap& args) {
    if (args.contains(QStringLiteral("outboundsJson"))) {
        const WireJson outbounds = parseWire(args.value(QStringLiteral("outboundsJson")).toString().toUtf8());
        return outbounds.is_array() && !outbounds.empty() ? jsonInt(outbounds.front(), "node_id") : -1;
    }
    return jsonInt(parseWire(args.value(QStringLiteral("outboundJson")).toString().toUtf8()), "node_id");
}

// The nodes screens over the connection stack: a signed-in user with a
// running plan, the probe and speed-test services (latencies and speeds
// scripted per node through the fake host, answered after a delay on fake
// time), the nodes controller, and a themed root window (800 × 640, its
// overlay installed) in the chosen locale.
class NodesUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        FindBestModel::resetCooldownsForTesting();
        stack = std::make_unique<ConnectionStack>();
        stack->account.signIn();
        UserSubscription sub;
        sub.planId = 3;
        sub.expiredAt = stack->envelope.time->epochSeconds() + 30 * 86400;
        stack->account.user->publishSubscription(sub);
        probes = std::make_unique<NodeProbeService>(stack->serverList, stack->coreConfig);
        ServiceRegistry::instance().put<NodeSpeedTestService>(speedTests);
        stack->host.handle(QString::fromLatin1(ConnectionStack::kVpnChannel), QStringLiteral("ping.run"),
                           [this](QVariantMap args) {
                               const qint64 id = probedNodeId(args);
                               QVariantMap entry;
                               if (pingAnswers.contains(id))
                                   entry.insert(QStringLiteral("ms"), pingAnswers.value(id) * 2);
                               else
                                   entry.insert(QStringLiteral("error"), QStringLiteral("dial tcp: i/o timeout"));
                               return nativeAnswerAfter(QVariantList{entry}, pingDelay);
                           });
        stack->host.handle(QString::fromLatin1(ConnectionStack::kVpnChannel), QStringLiteral("speedtest.run"),
                           [this](QVariantMap args) {
                               const qint64 id = probedNodeId(args);
                               QVariantMap answer{{QStringLiteral("speed_bps"), speedAnswers.value(id, 0)}};
                               return nativeAnswerAfter(answer, speedDelay);
                           });
        controller = std::make_unique<NodesController>(stack->serverList, *probes, *stack->vpn, stack->storage,
                                                       *stack->account.user);
        window = std::make_unique<QWidget>();
        window->resize(800, 640);
        window->setAutoFillBackground(true);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        host = OverlayHost::install(window.get());
        // Toasts stay with the stack's recorder, not the window's overlay.
        AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return &stack->toasts; });
        window->show();
        QApplication::setActiveWindow(window.get());
        pump();
    }

    void TearDown() override {
        settle(std::chrono::seconds(2));
        window.reset();
        pump();
        controller.reset();
        ServiceRegistry::instance().remove<NodeSpeedTestService>();
        probes.reset();
        stack.reset();
        FindBestModel::resetCooldownsForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    ConnectionStack& s() { return *stack; }
    NodesScreenServices services(CdnOptimizerService* optimiser = nullptr) {
        NodesScreenServices result;
        result.serverList = &s().serverList;
        result.probe = probes.get();
        result.speedTests = speedTests.get();
        result.networkStack = &s().networkStack;
        result.optimiser = optimiser;
        return result;
    }

    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time in frames, letting timers, frames and queued calls run.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(400)) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += std::chrono::milliseconds(16)) {
            s().envelope.time->advance(std::min(std::chrono::milliseconds(16), by - done));
            pump();
        }
        pump();
    }
    void connectVpn() {
        s().connect();
        s().event("connected");
        settle(std::chrono::milliseconds(50));
    }
    QString toastText(const char* type, const char* key, const TranslationParams& params = {}) {
        return QString::fromLatin1(type) + ": " + appText(QString::fromLatin1(key), params);
    }
    // Drives a task to its end, moving fake time in frames.
    void run(QCoro::Task<> task) {
        TaskProbe<void> probe(std::move(task));
        for (int i = 0; i < 400 && !probe.isDone(); ++i) settle(std::chrono::milliseconds(50));
        ASSERT_TRUE(probe.isDone());
        probe.result();
    }
    // Closes the topmost sheet with its close button, as a person would.
    void closeTopSheet() {
        if (auto* frame = topPanelOf<BottomSheetFrame>(host)) click(frame->closeButton());
        settle(std::chrono::milliseconds(600));
    }
    // Shows `widget` alone in the window, sized to it.
    void place(QWidget* widget, QSize size = QSize(640, 560)) {
        widget->setParent(window.get());
        widget->setGeometry(QRect(QPoint(20, 20), size));
        widget->show();
        pump();
    }

    std::unique_ptr<ConnectionStack> stack;
    std::unique_ptr<NodeProbeService> probes;
    std::shared_ptr<NodeSpeedTestService> speedTests = std::make_shared<NodeSpeedTestService>();
    std::unique_ptr<NodesController> controller;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;
    // Node id → the latency its probe measures (no entry: the probe fails),
    // node id → the speed test's "speed_bps".
    QHash<qint64, int> pingAnswers;
    QHash<qint64, qint64> speedAnswers;
    std::chrono::milliseconds pingDelay{100};
    std::chrono::milliseconds speedDelay{500};

private:
    std::optional<QString> m_savedLocale;
};
