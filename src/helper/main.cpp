#include "helper_delegate.h"
#include "helper_listener.h"
#include "helper_log.h"
#include "helper_options.h"
#include "team_key.h"
#include "termination_signals.h"
#include "trusted_client_check.h"

#include <QCoreApplication>

#include <QMap>
#include <QStringList>

#include <csignal>

namespace {

// One line per port: "cleared a system proxy left on 127.0.0.1:2080, which
// nothing serves: Wi-Fi, USB LAN".
void logClearedLeftovers(const QList<LeftoverProxy>& cleared) {
    QMap<QString, QStringList> servicesByTarget;
    QStringList order;
    for (const LeftoverProxy& proxy : cleared) {
        const QString target = proxy.host + ":" + QString::number(proxy.port);
        if (!servicesByTarget.contains(target)) order << target;
        servicesByTarget[target] << proxy.service;
    }
    for (const QString& target : std::as_const(order))
        HelperLog::notice("cleared a system proxy left on " + target +
                          ", which nothing serves: " + servicesByTarget.value(target).join(", "));
}

}  // namespace

// The privileged system-proxy helper: listens for the client, admits it by
// its signature and sets, clears and watches the system proxy for it.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // A client that vanishes mid-write must not take the helper with it.
    std::signal(SIGPIPE, SIG_IGN);

    QString error;
    const std::optional<HelperOptions> options =
        HelperOptions::parse(QCoreApplication::arguments(), QCoreApplication::applicationDirPath(), &error);
    if (!options) {
        HelperLog::error(error);
        return 2;
    }
    std::optional<TeamKey> teamKey = TeamKey::load(options->teamKeyPath);
    if (!teamKey) {
        HelperLog::error("no Ed25519 team key in " + options->teamKeyPath);
        return 1;
    }

    HelperDelegate delegate(TrustedClientCheck(std::move(*teamKey)), options->networksetup, options->pollInterval);
    // A client that died while no helper ran left the proxy on its port;
    // cleared before any client can set a new one.
    logClearedLeftovers(delegate.clearLeftoversOfEarlierRuns());
    HelperListener listener(delegate);
    TerminationSignals termination;
    if (!termination.install()) {
        HelperLog::error("cannot handle SIGTERM and SIGINT");
        return 1;
    }
    // Stopped while it watches, the helper must not leave the system proxy
    // pointing at a port nobody serves: the connections go, as if lost, and
    // the helper exits once their clear has run.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &listener, [&listener, &delegate] {
        listener.stop();
        delegate.terminate([] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        });
    });
    if (!listener.listenIn(options->socketDirectory, &error)) {
        HelperLog::error(error);
        return 1;
    }
    const int status = QCoreApplication::exec();
    // Queued replies go out before the connections they belong to are gone.
    delegate.shutdown();
    return status;
}
