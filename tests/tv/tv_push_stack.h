#pragma once

#include "connection/connection_stack.h"
#include "fake_tv.h"
#include "support/upgrade_api.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_repository.h"
#include "support/url_recorder.h"
#include "tv/tv_push_controller.h"

#include <QFile>

// The user's answers to the controller's two questions, and what was asked.
class ScriptedTvPrompts final : public TvPushPrompts {
public:
    QCoro::Task<bool> confirmCode(QString code) override {
        codes << code;
        co_return confirm;
    }
    QCoro::Task<bool> askLocalNetwork() override {
        ++localNetworkAsks;
        co_return openSettings;
    }
    bool confirm = true;
    bool openSettings = false;
    QStringList codes;
    int localNetworkAsks = 0;
};

// The TV push controller as the app makes it, over the connection stack
// (fake service, signed-in account, node list, fake native host, fake
// time) and a fake TV on loopback.
class TvPushStack {
public:
    explicit TvPushStack(bool withPrompts = true) {
        port = tv.listen();
        stack.account.signIn();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<ServerListController>(
            std::shared_ptr<ServerListController>(&stack.serverList, [](ServerListController*) {}));
        registry.put<RuleSetService>(stack.ruleSets);
        stack.host.answer(NativeHost::kLocalNetChannel, "check", true);
        if (withPrompts) makeController(std::make_unique<ScriptedTvPrompts>());
    }
    ~TvPushStack() {
        if (controller) controller->onClose();
        controller.reset();
        stack.settle();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<UpgradeController>();
        registry.remove<RuleSetService>();
        registry.remove<ServerListController>();
    }

    void makeController(std::unique_ptr<TvPushPrompts> scripted) {
        prompts = dynamic_cast<ScriptedTvPrompts*>(scripted.get());
        controller = std::make_shared<TvPushController>(
            std::make_unique<TvSession>(stack.envelope.crypto, TvSession::Settings{}), std::move(scripted),
            stack.serverList, stack.coreConfig, *stack.settings);
        controller->onInit();
        stack.settle();
    }

    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(port); }

    // Pairs with the fake TV and waits for the first status and the stream.
    void pair() {
        stack.account.drive(controller->pairManually(address()));
        stack.waitFor([this] { return controller->tvStatus().has_value() && tv.openStreams() == 1; });
    }
    // Starts the push and waits for the TV's answer to it.
    void push(qint64 id) {
        const int before = tv.requestCount(QStringLiteral("/connect"));
        pushing = std::make_unique<TaskProbe<void>>(controller->pushNode(id));
        stack.waitFor([&] { return pushing->isDone() && tv.requestCount(QStringLiteral("/connect")) > before; });
    }
    // Moves fake time by whole connect-poll ticks, each asked of the TV.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            const int before = tv.requestCount(QStringLiteral("/status"));
            stack.envelope.time->advance(TvPushController::kConnectPollInterval);
            stack.waitFor([&] { return tv.requestCount(QStringLiteral("/status")) > before; });
            stack.settle(std::chrono::milliseconds(5));
        }
    }
    QStringList toasts() const { return stack.toasts.shown; }

    ConnectionStack stack;
    FakeTv tv;
    quint16 port = 0;
    ScriptedTvPrompts* prompts = nullptr;
    std::shared_ptr<TvPushController> controller;
    std::unique_ptr<TaskProbe<void>> pushing;
};
