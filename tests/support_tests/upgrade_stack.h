#pragma once

#include "api/envelope_stack.h"
#include "api/vpn_connection_interface.h"
#include "core/service_registry.h"
#include "fake_artifact_server.h"
#include "platform/downloads_folder.h"
#include "support/fake_app_exit.h"
#include "support/fake_file_opener.h"
#include "support/upgrade_api.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_repository.h"
#include "support/upgrade_ui_hooks.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

inline constexpr char kUpgradeCheckPath[] = "/api/v1/app/upgrade/check";

// A connection controller that reports a status and records disconnects;
// with `hangs` its disconnect never completes.
class FakeVpnConnection final : public VpnConnectionInterface {
public:
    VpnStatus status() const override { return current; }
    QCoro::Task<> disconnectTunnel() override {
        ++disconnects;
        if (hangs) {
            QCoro::Task<> never = TimerService::instance().sleepFor(std::chrono::hours(24));
            co_await never;
        }
        current = VpnStatus::disconnected;
    }
    VpnStatus current = VpnStatus::disconnected;
    bool hangs = false;
    int disconnects = 0;
};

// The upgrade area as the start-up table wires it (UpgradeApi, the
// repository, the controller with the override's CA) over the envelope
// stack and the fake service on fake time, with the fake service's
// download server on loopback, a Downloads folder of its own, the file
// opener and the process exit recorded, and a sheet presenter that records
// what it was asked to show and closes at once.
class UpgradeStack {
public:
    struct Shown {
        UpgradeInfo info;
        bool forced = false;
    };

    UpgradeStack()
        : artifacts(QHostAddress::LocalHost,
                    envelope.service.certificates().issueServerCertificate({QHostAddress::LocalHost})),
          api(*envelope.api),
          repository(api),
          controller(std::make_shared<UpgradeController>(
              repository, UpgradeController::Settings{{envelope.service.certificates().caCertificate()}})) {
        artifacts.listen();
        artifacts.setPace(64 * 1024 * 1024);
        envelope.service.upgrade().setArtifacts(artifacts.offer(envelope.https->url()));
        DownloadsFolder::setOverride(downloads.path());
        UpgradeUi::setPresenter({[this] { return hasScreen; },
                                 [this](UpgradeController&, UpgradeInfo info, bool forced) -> QCoro::Task<> {
                                     shown.append(Shown{std::move(info), forced});
                                     return []() -> QCoro::Task<> { co_return; }();
                                 }});
        ServiceRegistry::instance().put<VpnConnectionInterface>(
            std::shared_ptr<VpnConnectionInterface>(&vpn, [](VpnConnectionInterface*) {}));
    }
    ~UpgradeStack() {
        // Ends a download still under way while its services are alive.
        for (int round = 0; round < 3; ++round) {
            envelope.time->advance(std::chrono::seconds(601));
            envelope.pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        ServiceRegistry::instance().remove<VpnConnectionInterface>();
        UpgradeUi::resetForTesting();
        DownloadsFolder::setOverride({});
        DownloadsFolder::setUnavailableForTesting(false);
    }
    UpgradeStack(const UpgradeStack&) = delete;
    UpgradeStack& operator=(const UpgradeStack&) = delete;

    FakeUpgrade& upgrade() { return envelope.service.upgrade(); }
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return envelope.drive(std::move(task));
    }
    // Pumps the sockets (no fake time moved) until `done` holds or `limit` passes.
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        envelope.pumpUntil(done, limit);
        return done();
    }
    void settle(std::chrono::milliseconds real = std::chrono::milliseconds(40)) {
        envelope.pumpUntil([] { return false; }, real);
    }
    QStringList logged(const QString& containing) { return envelope.log.lines().filter(containing); }

    QString imagePath() const { return downloads.path() + "/VeskVPN_latest.dmg"; }
    QByteArray readFile(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The direct artifact the fake service offers by default.
    UpgradeArtifact directArtifact() const {
        UpgradeArtifact artifact;
        artifact.type = QStringLiteral("direct");
        artifact.url = artifacts.httpsUrl(FakeArtifactServer::kImagePath);
        artifact.sha256 = QString::fromLatin1(artifacts.imageSha256());
        return artifact;
    }

    EnvelopeStack envelope;
    FakeArtifactServer artifacts;
    QTemporaryDir downloads;
    FakeFileOpener opener;
    FakeAppExit exits;
    FakeVpnConnection vpn;
    UpgradeApi api;
    UpgradeRepository repository;
    std::shared_ptr<UpgradeController> controller;
    QList<Shown> shown;
    bool hasScreen = true;
};
