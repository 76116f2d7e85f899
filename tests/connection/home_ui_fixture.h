#pragma once

#include "connection_stack.h"
#include "support/build_paths.h"

#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "home/home_controller.h"
#include "nodes/node_probe_interface.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

// Probes that answer nothing (the home elements never probe).
class SilentProbes final : public NodeProbeInterface {
public:
    QCoro::Task<> pingNodes(QList<ServerNode>, int) override { co_return; }
    QCoro::Task<QList<std::optional<int>>> pingBatch(QList<ServerNode> nodes) override {
        co_return QList<std::optional<int>>(nodes.size(), std::nullopt);
    }
};

// The home elements over the connection stack: a themed root window
// (800 × 600, its overlay installed) on the stack's fake time, the home
// controller, and the VPN settings registered as the start-up table does.
class HomeUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
        stack = std::make_unique<ConnectionStack>();
        ServiceRegistry::instance().put<VpnSettingsController>(stack->settings);
        stack->useNodes({testNode(7, "JP", true, "Tokyo 7"), testNode(8, "JP", true, "Tokyo 8")});
        home = std::make_unique<HomeController>(*stack->account.user, stack->serverList, *stack->vpn, nullptr, nullptr,
                                                nullptr, nullptr, &probes, nullptr, stack->storage);
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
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
        settle(std::chrono::seconds(10));
        window.reset();
        pump();
        home.reset();
        ServiceRegistry::instance().remove<VpnSettingsController>();
        stack.reset();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    ConnectionStack& s() { return *stack; }

    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves the stack's fake time, letting frames, sockets and queued calls run.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(400)) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += std::chrono::milliseconds(16)) {
            s().envelope.time->advance(std::min(std::chrono::milliseconds(16), by - done));
            pump();
        }
        s().envelope.time->advance(std::chrono::milliseconds(0));
        pump();
    }
    // A connection up in the given mode, through the fake tunnel side.
    void connectIn(TunnelMode mode) {
        s().vpn->setTunnelMode(mode);
        s().connect();
        s().event("connected");
        settle(std::chrono::milliseconds(50));
    }

    void setRegion(CoreRegion region) {
        s().account.drive(s().settings->setRegion(region));
        pump();
    }

    // The window, or the part of it that `area` covers.
    QImage shoot(const QString& name, QRect area = QRect()) {
        const QString folder = buildpaths::screenshotDir();
        QDir().mkpath(folder);
        const QImage image = window->grab(area.isNull() ? QRect(QPoint(0, 0), window->size()) : area).toImage();
        const QString file = folder + "/" + name + ".png";
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        return image;
    }
    static int colourCount(const QImage& image) {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        return int(colours.size());
    }

    std::unique_ptr<ConnectionStack> stack;
    SilentProbes probes;
    std::unique_ptr<HomeController> home;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
