/*
 * Brings up the fake service with its helper servers and then runs the event loop. The order
 * matters: remembered state is loaded first, then the endpoints listen, and their addresses and
 * ports feed the artifacts, the CDN providers and the override file. Demo accounts are added and
 * printed near the end, after which the state is saved. A server or output file that was asked for
 * and fails ends the program with status 1, whereas an unreadable state file or a node that cannot
 * listen does not. The servers are locals of main, so they live until the event loop returns.
 */
#include "fake_artifact_server.h"
#include "fake_cdn_server.h"
#include "fake_control.h"
#include "fake_node_server.h"
#include "fake_service.h"
#include "fake_state_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <vector>

// Runs the fake service for `make run`: a plain and a TLS endpoint on one
// loopback address, and the override file that points the client at them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption addressOption("address", "Loopback address to listen on.", "address", "127.0.0.1");
    QCommandLineOption portOption("port", "Port of the plain endpoint (0 picks one).", "port", "0");
    QCommandLineOption tlsPortOption("tls-port", "Port of the TLS endpoint (0 picks one).", "port", "0");
    // The options from here on have no default. Their features are switched on by isSet(), so
    // leaving one out skips its step.
    QCommandLineOption overrideOption("override-out", "Where to write the client's override file.", "file");
    QCommandLineOption sealKeyOption("seal-key-out", "Where to write the stand-in core's seal key file.", "file");
    QCommandLineOption stateOption("state", "Where to keep the accounts, sessions and devices between starts.", "file");
    QCommandLineOption controlOption("control", "Local socket that takes server events to push (JSON lines).", "path");
    QCommandLineOption bundleOption("bundle-dir", "Folder for the debug-log bundles the client uploads.", "dir");
    QCommandLineOption quietStartOption(
        "quiet-start", "Neither an urgent notice nor an update offer, so a start waits for nobody (benchmarks).");
    parser.addOptions({addressOption, portOption, tlsPortOption, overrideOption, sealKeyOption, stateOption,
                       controlOption, bundleOption, quietStartOption});
    parser.process(app);

    // The text is parsed as an address and not looked up, so "localhost" gives a null address and
    // is refused below like any outside address.
    const QHostAddress address(parser.value(addressOption));
    if (!address.isLoopback()) {
        std::fprintf(stderr, "fakeservice: %s is not a loopback address\n", qPrintable(parser.value(addressOption)));
        return 1;
    }
    FakeService service;
    // The client always seals; a plain request means something is wrong.
    service.envelope().setRequired(true);
    // Stays null without --state, which is what the check before the event loop relies on. It is
    // declared after the service it refers to, so it is destroyed first.
    std::unique_ptr<FakeStateFile> state;
    if (parser.isSet(stateOption)) {
        state = std::make_unique<FakeStateFile>(service, parser.value(stateOption));
        // A failed load is reported but not fatal; the run goes on with a fresh service.
        if (!state->load())
            std::fprintf(stderr, "fakeservice: %s holds no memory of the service; starting afresh\n",
                         qPrintable(parser.value(stateOption)));
    }
    // toUShort() gives 0 for text that is no number or is above 65535, so "70000" behaves like the
    // default and a free port is picked.
    FakeEndpoint* http = service.addEndpoint(FakeEndpoint::Kind::http, address, parser.value(portOption).toUShort());
    FakeEndpoint* https =
        service.addEndpoint(FakeEndpoint::Kind::https, address, parser.value(tlsPortOption).toUShort());
    // Both endpoints are dereferenced further down, so one missing is enough to stop.
    if (!http || !https) {
        std::fprintf(stderr, "fakeservice: cannot listen on %s\n", qPrintable(address.toString()));
        return 1;
    }
    // The CDN providers' addresses: 127.0.1.0/26 and 127.0.2.0/26, a few of
    // which refuse connections; the TLS port also answers the TCP ping.
    QList<QHostAddress> cdnAddresses;
    // Hosts 10, 20, 30, 40, 50 and 60 are left out of each range, and nothing is started on them
    // here. That leaves 56 listeners per prefix, 112 together.
    for (const char* prefix : {"127.0.1.", "127.0.2."})
        for (int host = 1; host <= 62; ++host)
            if (host % 10 != 0) cdnAddresses.append(QHostAddress(QString::fromLatin1(prefix) + QString::number(host)));
    FakeCdnServer cdn(cdnAddresses, service.certificates().issueHostCertificate(FakeCdn::speedTestHosts()));
    if (!cdn.listen()) {
        std::fprintf(stderr, "fakeservice: the CDN addresses cannot listen\n");
        return 1;
    }
    // The providers are built from the ports of the CDN server, so this has to follow a successful
    // listen().
    service.cdn().providers = FakeCdn::loopbackProviders(cdn.tlsPort(), cdn.plainPort());
    // The upgrade images, served slowly enough that the sheet's progress shows.
    FakeArtifactServer artifacts(address, service.certificates().issueServerCertificate({address}));
    if (!artifacts.listen()) {
        std::fprintf(stderr, "fakeservice: the download server cannot listen\n");
        return 1;
    }
    artifacts.setPace(768 * 1024);
    // Replaces the default artifact addresses with those of the local download server. It needs
    // the TLS endpoint's url, which is known once that endpoint listens.
    service.upgrade().setArtifacts(artifacts.offer(https->url()));
    // Without this the upgrade mode stays at its default, optional, and the client is offered an
    // update.
    if (parser.isSet(quietStartOption)) service.upgrade().setMode(FakeUpgrade::Mode::none);
    service.setCdnPingPort(cdn.tlsPort());
    // Written after both endpoints listen, because with port 0 the real ports are not known
    // earlier.
    if (parser.isSet(overrideOption) && !service.writeOverrideFile(parser.value(overrideOption), *https, *http)) {
        std::fprintf(stderr, "fakeservice: cannot write %s\n", qPrintable(parser.value(overrideOption)));
        return 1;
    }
    if (parser.isSet(sealKeyOption) && !service.nodes().writeSealKeyFile(parser.value(sealKeyOption))) {
        std::fprintf(stderr, "fakeservice: cannot write %s\n", qPrintable(parser.value(sealKeyOption)));
        return 1;
    }
    if (parser.isSet(bundleOption)) service.debugLogs().setBundleDirectory(parser.value(bundleOption));
    // Created even without --control, since the connection to the state file below needs the
    // object; it just does not listen then.
    FakeControl control(service);
    if (parser.isSet(controlOption) && !control.listen(parser.value(controlOption))) {
        std::fprintf(stderr, "fakeservice: cannot listen at %s: %s\n", qPrintable(parser.value(controlOption)),
                     qPrintable(control.errorString()));
        return 1;
    }
    // The nodes the catalogue dials: loopback listeners that answer after
    // different delays, one that never answers.
    std::vector<std::unique_ptr<FakeNodeServer>> nodeServers;
    QList<quint16> nodePorts;
    // Each number is an answer delay in milliseconds; -1 marks the node that stays silent.
    for (const int delayMs : {35, 70, 120, 240, -1}) {
        auto node = std::make_unique<FakeNodeServer>(address);
        if (delayMs < 0)
            node->setMode(FakeNodeServer::Mode::silent);
        else
            node->setDelay(std::chrono::milliseconds(delayMs));
        // A node that cannot listen is dropped, so the catalogue may get fewer than five ports.
        if (node->listen() == 0) continue;
        nodePorts.append(node->port());
        // The port is read before this line because the move leaves `node` empty. The vector keeps
        // the listeners alive while the event loop runs.
        nodeServers.push_back(std::move(node));
    }
    service.nodes().setCatalogue(FakeNodes::showcaseCatalogue(address.toString(), nodePorts));
    // The site of `make run` has an urgent notice, unless the start is to be
    // quiet; tests keep the empty one.
    if (!parser.isSet(quietStartOption)) {
        service.config().site["urgent_notice"] = {
            {"title", fakeDemoText("支付通道维护", "Payment channel maintenance")},
            {"content",
             fakeDemoText(
                 "<p>今晚 <b>01:00 至 03:00（UTC+8）</b>银行卡支付暂停，我们将切换到新的支付服务商。"
                 "余额和礼品卡支付不受影响。</p>"
                 "<p>详情：<a href=\"https://status.veskvpn.example/payments\">status.veskvpn.example</a></p>",
                 "<p>Card payments are paused <b>tonight from 01:00 to 03:00 (UTC+8)</b> while we move to a "
                 "new provider. Balance and gift-card payments keep working.</p>"
                 "<p>Details: <a href=\"https://status.veskvpn.example/payments\">status.veskvpn.example</a></p>")}};
    }
    // Logs a line for each request received. The flush matters when stdout is a pipe or a file,
    // where lines would otherwise sit in the buffer.
    QObject::connect(&service, &FakeService::requestReceived, [](const FakeRequest& request) {
        std::printf("%s %s %s\n", qPrintable(request.endpoint), qPrintable(request.method), qPrintable(request.path));
        std::fflush(stdout);
    });
    // Prints the code so that whoever runs the service can type it into the client.
    service.accounts().setEmailCodeListener([](const QString& email, const QString& code) {
        std::printf("e-mail code for %s: %s\n", qPrintable(email), qPrintable(code));
        std::fflush(stdout);
    });
    // Short-lived coupons, so the new-user coupon banner and the coupon announcement show.
    service.shop().timedCoupons = true;
    // Every case of the activity cards.
    service.activities().showcase = true;
    const FakeAccounts::Account& demo = service.accounts().demoAccount();
    std::printf("demo account %s, password %s\n", qPrintable(demo.email), qPrintable(demo.password));
    // The add… calls in this and the next loops create the accounts as well as list them; removing
    // a loop removes its accounts, not just the output.
    for (const FakeAccounts::CardStateAccount& card : service.accounts().addCardStateAccounts())
        std::printf("demo account (%s) %s, password %s\n", qPrintable(card.state), qPrintable(card.email),
                    qPrintable(card.password));
    for (const FakeAccounts::CardStateAccount& plans : service.accounts().addPlanDemoAccounts())
        std::printf("demo account (%s) %s, password %s\n", qPrintable(plans.state), qPrintable(plans.email),
                    qPrintable(plans.password));
    for (const FakeAccounts::CardStateAccount& activity : service.accounts().addActivityDemoAccounts())
        std::printf("demo account (%s) %s, password %s\n", qPrintable(activity.state), qPrintable(activity.email),
                    qPrintable(activity.password));
    for (const FakeAccounts::CardStateAccount& devices : service.accounts().addDeviceDemoAccounts())
        std::printf("demo account (%s) %s, password %s\n", qPrintable(devices.state), qPrintable(devices.email),
                    qPrintable(devices.password));
    for (const FakeGiftcards::Code& code : service.giftcards().unusedCodes())
        std::printf("gift-card code %s (%s)\n", qPrintable(code.code), qPrintable(code.name));
    // Printed after the steps that can fail, so this line tells a reader of the output that
    // start-up succeeded.
    std::printf("fakeservice listening on %s and %s\n", qPrintable(http->url()), qPrintable(https->url()));
    std::fflush(stdout);
    // The demo accounts just made are remembered too, and what a control
    // command changes.
    if (state) {
        // Saving must come after the demo accounts are added, or the file would lack them until
        // the next save.
        state->save();
        QObject::connect(&control, &FakeControl::commandRun, state.get(), &FakeStateFile::save);
    }
    return app.exec();
}
