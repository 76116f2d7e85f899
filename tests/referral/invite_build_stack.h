#pragma once

#include "invite_stack.h"

#include "platform/device_info.h"
#include "referral/invite_build_controller.h"

#include <memory>
#include <stdexcept>

// A package reader with a version the test picks; `fails` makes it throw.
class TestPackage final : public DeviceFactsReader {
public:
    DeviceFacts device() const override { return {}; }
    PackageFacts package() const override {
        if (fails) throw std::runtime_error("no package information");
        return {version, QStringLiteral("10521")};
    }
    QString version = QStringLiteral("5.2.1");
    bool fails = false;
};

// The invite stack with invite builds: the test's package reader installed,
// the fake service building for its version, the account allowed to order
// builds, and one InviteBuildController registered as the page registers it.
class InviteBuildStack {
public:
    InviteBuildStack() {
        DeviceFactsReader::setInstance(&package);
        stack.signIn();
        stack.invites().clientVersion = package.version;
        stack.serviceAccount().inviteBuildEnabled = true;
    }
    ~InviteBuildStack() {
        if (controller) ServiceRegistry::instance().remove<InviteBuildController>();
        controller.reset();
        DeviceFactsReader::setInstance(nullptr);
    }
    InviteBuildStack(const InviteBuildStack&) = delete;
    InviteBuildStack& operator=(const InviteBuildStack&) = delete;

    InviteBuildController& makeController() {
        controller = std::make_shared<InviteBuildController>(stack.repository);
        ServiceRegistry::instance().put<InviteBuildController>(controller);
        return *controller;
    }
    // Selects the code and waits for its status.
    void select(qint64 codeId) {
        controller->selectFirstCode(codeId);
        waitIdle();
    }
    void waitIdle() {
        stack.waitFor([this] { return !controller->loading() && !controller->triggering(); });
        stack.settle();
    }
    int statusRequests() const { return stack.requests(FakeInvites::kBuildStatusPath); }
    int triggerRequests() const { return stack.requests(FakeInvites::kBuildTriggerPath); }
    static FakeAnswer status(FakeJson data) { return FakeAnswer::ok(std::move(data)); }

    TestPackage package;
    InviteStack stack;
    std::shared_ptr<InviteBuildController> controller;
};
