#include "helper_process_fixture.h"
#include "proxy_monitor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST_F(HelperProcessTest, OnlyTheSignedApplicationIsAdmittedAndOthersGetNotOneByte) {
    startHelper();
    // Made after the helper has started with the team's key, so this one is unknown to it.
    m_kit.makeKey("stranger");
    const QString modified = m_kit.clientCopy("modified", QString("team"));
    {
        // The scope closes the file before the copy is run: Linux refuses to execute a file that
        // is open for writing. The added byte makes both size and digest differ from the manifest.
        QFile file(modified);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("x");
    }
    struct Case {
        const char* name;
        QString program;
        bool admitted;
    };
    // The tunnel and the other team carry genuine signatures under the team's key, so they must be
    // refused for what their manifests say. The next three fail on the key, the content and the
    // absent manifest.
    const Case cases[] = {
        {"the application", m_application, true},
        {"the packet tunnel of the same team",
         m_kit.clientCopy("tunnel", QString("team"), "com.veskvpn.veskvpn.PacketTunnel"), false},
        {"the application's identifier from another team",
         m_kit.clientCopy("other-team", QString("team"), "com.veskvpn.veskvpn", "ZZ9ZZ9ZZ9Z"), false},
        {"signed with another key", m_kit.clientCopy("other-key", QString("stranger")), false},
        {"changed after signing", modified, false},
        {"unsigned", m_kit.clientCopy("unsigned"), false},
    };
    for (const Case& c : cases) {
        const auto client = startClient(c.program);
        const QJsonObject probe = client->request("probe");
        if (c.admitted) {
            EXPECT_GT(probe.value("bytes").toInt(), 0) << c.name;
            EXPECT_FALSE(probe.value("closed").toBool()) << c.name;
        } else {
            // The default of -1 tells a missing count from a real zero, so a probe that reported
            // nothing cannot pass.
            EXPECT_EQ(probe.value("bytes").toInt(-1), 0) << c.name;
            EXPECT_TRUE(probe.value("closed").toBool()) << c.name;
        }
    }
    // Turning clients away must not bring the helper down.
    EXPECT_EQ(m_helper.process().state(), QProcess::Running);
}

TEST_F(HelperProcessTest, AnswersPingVersionAndTheCurrentProxy) {
    startHelper();
    const auto client = connectedApplication();
    // The release's short version, from the same build setting as the client's own.
    const QJsonObject version = client->request("version");
    EXPECT_EQ(version.value("version").toString(), "5.2.1");
    // The literal above pins the release, this line ties it to the build setting; a version change
    // has to touch both.
    EXPECT_EQ(version.value("version").toString(), QStringLiteral(VESK_VERSION));
    EXPECT_EQ(version.value("protocol").toInt(), 1);
    EXPECT_EQ(client->request("ping").value("version").toString(), "5.2.1");
    // Before a set the host is null and the port a real 0; the default of -1 would show a missing
    // port.
    const QJsonObject none = client->request("current");
    EXPECT_TRUE(none.value("host").isNull());
    EXPECT_EQ(none.value("port").toInt(-1), 0);
    ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool());
    const QJsonObject current = client->request("current");
    EXPECT_EQ(current.value("host").toString(), "127.0.0.1");
    EXPECT_EQ(current.value("port").toInt(), 7890);
}

TEST_F(HelperProcessTest, ASetOnTwoServicesRunsFifteenCommandsInOrder) {
    startHelper();
    const auto client = connectedApplication();
    const QJsonObject reply = client->request("set 127.0.0.1 7890");
    EXPECT_TRUE(reply.value("ok").toBool());
    EXPECT_TRUE(reply.value("error").isNull());

    // The poll may have started since; the set's own commands come first.
    const QList<QStringList> log = m_tool.log().mid(0, 15);
    // One listing plus seven commands for each of two services: 1 + 2 * 7 = 15.
    ASSERT_EQ(log.size(), 15);
    const QString tool = m_tool.toolPath();
    EXPECT_EQ(log[0], (QStringList{tool, "-listallnetworkservices"}));
    const QStringList verbs = {"-setwebproxy",          "-setsecurewebproxy",      "-setsocksfirewallproxy",
                               "-setwebproxystate",     "-setsecurewebproxystate", "-setsocksfirewallproxystate",
                               "-setproxybypassdomains"};
    // The services are handled one after the other, not verb by verb. For i = 9 the command is
    // log[10], the verb is verbs[2], "-setsocksfirewallproxy", and the service is "USB LAN".
    for (int i = 0; i < 14; ++i) {
        const QStringList& command = log[1 + i];
        EXPECT_EQ(command.value(0), tool);
        EXPECT_EQ(command.value(1), verbs[i % 7]);
        EXPECT_EQ(command.value(2), i < 7 ? "Wi-Fi" : "USB LAN");
    }
    EXPECT_EQ(log[1], (QStringList{tool, "-setwebproxy", "Wi-Fi", "127.0.0.1", "7890"}));
    // Index 7 is the bypass command of "Wi-Fi", index 14 that of "USB LAN". Of the 19 arguments
    // the first three are tool, verb and service, which leaves 16 domains.
    EXPECT_EQ(log[7].size(), 19);
    EXPECT_EQ(log[14].size(), 19);
    EXPECT_EQ(log[14].mid(3), ProxyMonitor::bypassDomains());
}

TEST_F(HelperProcessTest, AFailingCommandIsTheReplyAndNothingAfterItRuns) {
    NetworksetupFault fault;
    // Verb and service together place the fault in the middle of the second service, so the test
    // sees both what ran before it and what did not run after.
    fault.verb = "-setsocksfirewallproxy";
    fault.service = "USB LAN";
    fault.exitStatus = 14;
    fault.output = "boom";
    m_tool.addFault(fault);
    startHelper();
    const auto client = connectedApplication();

    const QJsonObject reply = client->request("set 127.0.0.1 7890");
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("error").toString(),
              m_tool.toolPath() + " -setsocksfirewallproxy USB LAN 127.0.0.1 7890 failed: boom");
    const QStringList lines = m_tool.commandLines();
    // The listing, seven commands for "Wi-Fi" and three for "USB LAN", the last being the one that
    // failed: 1 + 7 + 3 = 11.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.last(), "-setsocksfirewallproxy USB LAN 127.0.0.1 7890");
    // A failed set starts no watch.
    EXPECT_FALSE(m_tool.waitUntil([](const NetworksetupState& state) { return state.log.size() > 11; }, 300ms));
}

TEST_F(HelperProcessTest, AToolOutputTooLargeForAFrameIsCutAndTheConnectionStays) {
    NetworksetupFault fault;
    fault.verb = "-setwebproxy";
    fault.exitStatus = 1;
    // 100 KiB, more than the 64 KiB a frame may hold, so the text cannot be passed on whole.
    fault.output = std::string(100 * 1024, 'x');
    m_tool.addFault(fault);
    startHelper();
    const auto client = connectedApplication();

    const QJsonObject reply = client->request("set 127.0.0.1 7890");
    EXPECT_FALSE(reply.value("ok").toBool());
    const QString error = reply.value("error").toString();
    // The start is what survives the cut, so the reply still names the command that failed.
    EXPECT_TRUE(error.startsWith(m_tool.toolPath() + " -setwebproxy Wi-Fi 127.0.0.1 7890 failed: xxx"));
    EXPECT_LT(error.size(), 64 * 1024);
    // A frame over the cap would have cost the client its connection; a further answer shows it is
    // still in use.
    EXPECT_FALSE(client->request("ping").value("version").toString().isEmpty());
    EXPECT_EQ(client->eventCount("lost"), 0);
}

TEST_F(HelperProcessTest, OnlyDisabledServicesMeanNoActiveServicesAfterOneRun) {
    // Replaces the two enabled services of the fixture.
    m_tool.setServices({StandInTool::service("Wi-Fi", false), StandInTool::service("USB LAN", false)});
    startHelper();
    const auto client = connectedApplication();
    const QJsonObject reply = client->request("set 127.0.0.1 7890");
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("error").toString(), "no active network services");
    EXPECT_EQ(m_tool.commandLines(), QStringList{"-listallnetworkservices"});
}

TEST_F(HelperProcessTest, AClearOnAFreshHelperRunsNothing) {
    startHelper();
    const auto client = connectedApplication();
    const QJsonObject clear = client->request("clear");
    EXPECT_TRUE(clear.value("ok").toBool());
    EXPECT_TRUE(clear.value("error").isNull());
    // A restart, like a clear, has nothing to undo when no proxy was set through this helper.
    EXPECT_TRUE(client->request("restart").value("ok").toBool());
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(HelperProcessTest, AnInvalidHostOrPortIsRefusedBeforeAnyCommand) {
    startHelper();
    const auto client = connectedApplication();
    // "-rf" could be taken for an option by the tool, 0 and 65536 lie just outside the ports 1 to
    // 65535, and "a;b" holds a character no host name has.
    for (const char* command : {"set -rf 7890", "set 127.0.0.1 0", "set 127.0.0.1 65536", "set a;b 80"}) {
        const QJsonObject reply = client->request(command);
        EXPECT_FALSE(reply.value("ok").toBool()) << command;
        EXPECT_EQ(reply.value("error").toString(), "invalid host or port") << command;
    }
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(HelperProcessTest, TamperingIsReportedOnceAtTheOneSecondPoll) {
    startHelper(1000ms);
    const auto client = connectedApplication();
    ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool());

    // One service still matching is enough: two whole polls later, no report.
    m_tool.changeSecureWebProxy("Wi-Fi", "10.9.9.9", 3128);
    m_tool.clearLog();
    const std::vector<std::string> read{m_tool.toolPath().toStdString(), "-getsecurewebproxy", "USB LAN"};
    // The log was emptied after the change, so both reads come after it. "USB LAN" still matches
    // at that point, and its being read twice shows that the watch went on.
    ASSERT_TRUE(m_tool.waitUntil(
        [&](const NetworksetupState& state) { return std::count(state.log.begin(), state.log.end(), read) >= 2; }, 4s));
    EXPECT_EQ(client->eventCount("tampered"), 0);

    // Now neither service matches, which is what the watch reports.
    m_tool.changeSecureWebProxy("USB LAN", "10.9.9.9", 3128);
    QElapsedTimer sinceChange;
    sinceChange.start();
    ASSERT_TRUE(client->waitForEvent("tampered", 2500ms));
    // One poll period of 1000 ms plus time for running the tool on a loaded machine.
    EXPECT_LT(sinceChange.elapsed(), 2200);

    // The watch ended with the report: no further poll, no second report.
    m_tool.clearLog();
    // A second change that a running watch would notice; the 1300 ms below are longer than one
    // period.
    m_tool.changeSecureWebProxy("Wi-Fi", "10.8.8.8", 8080);
    EXPECT_FALSE(client->waitForEvent("tampered", 1300ms));
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(HelperProcessTest, TheNewestConnectionGetsTheCallback) {
    startHelper();
    const auto first = connectedApplication();
    const auto second = connectedApplication();
    // The older connection may still set the proxy.
    ASSERT_TRUE(first->request("set 127.0.0.1 7890").value("ok").toBool());
    // Both services have to change, because one that still matches keeps the watch quiet.
    tamperEverything();
    EXPECT_TRUE(second->waitForEvent("tampered", 3s));
    EXPECT_EQ(first->eventCount("tampered"), 0);
}

TEST_F(HelperProcessTest, LosingAnOlderConnectionClearsAndEndsTheWatchOfTheActiveOne) {
    startHelper();
    const auto first = connectedApplication();
    const auto second = connectedApplication();
    ASSERT_TRUE(second->request("set 127.0.0.1 7890").value("ok").toBool());
    m_tool.clearLog();

    // The client that leaves is not the one that set the proxy, nor the newest.
    first->send("quit");
    ASSERT_TRUE(waitForClearCommands());
    const QStringList lines = m_tool.commandLines();
    // Exactly one "off" for each kind and service: the clear is complete and is not run twice.
    for (const char* service : {"Wi-Fi", "USB LAN"}) {
        for (const char* verb : {"-setwebproxystate", "-setsecurewebproxystate", "-setsocksfirewallproxystate"})
            EXPECT_EQ(count(lines, QString(verb) + " " + service + " off"), 1) << verb << " " << service;
    }
    EXPECT_TRUE(allProxiesOff(m_tool.state()));

    // No watch, so no callback (five poll periods later), until the remaining client sets again.
    tamperEverything();
    EXPECT_FALSE(second->waitForEvent("tampered", 500ms));
    // The lost connection ended the watch, not the remaining client's right to set, and a new set
    // starts a new watch.
    ASSERT_TRUE(second->request("set 127.0.0.1 7890").value("ok").toBool());
    tamperEverything();
    EXPECT_TRUE(second->waitForEvent("tampered", 3s));
}

TEST_F(HelperProcessTest, PingStillAnswersDuringASlowSet) {
    // The set is held in its first bypass command until the test lets it go.
    const ToolGate gate(m_dir.path() + "/gate");
    NetworksetupFault slow;
    slow.verb = "-setproxybypassdomains";
    slow.service = "Wi-Fi";
    slow.gate = gate.path();
    m_tool.addFault(slow);
    startHelper();
    const auto client = connectedApplication();

    const QString set = client->send("set 127.0.0.1 7890");
    // The log shows a command when it starts, so once the bypass command is its last entry the set
    // is known to be under way and held.
    ASSERT_TRUE(m_tool.waitUntil(
        [](const NetworksetupState& state) {
            return !state.log.empty() && argumentOf(state.log.back(), 1) == "-setproxybypassdomains";
        },
        20s));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client->request("ping", 1s).value("version").toString().isEmpty());
    EXPECT_LT(timer.elapsed(), 1000);
    // Without this the ping might simply have been answered after the set; here the set has no
    // reply yet.
    EXPECT_FALSE(client->waitForTag(set, 0ms));
    gate.open();
    // The held set was delayed and not dropped: it finishes normally once the gate opens.
    EXPECT_TRUE(client->waitForTag(set, 20s).value_or(QJsonObject()).value("ok").toBool());
}

TEST_F(HelperProcessTest, AMalformedFrameClosesTheConnectionAndCountsAsItsLoss) {
    startHelper();
    const auto application = connectedApplication();
    // A frame is a four-byte big-endian length followed by the payload, given in hex for the
    // client's command line: "[]" becomes 000000025b5d.
    const auto frame = [](const QByteArray& payload) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
        return QString::fromLatin1((bytes + payload).toHex());
    };
    struct Case {
        const char* name;
        QString hex;
    };
    // 00010001 is a length of 65537, one over 64 KiB, with no payload behind it, so the helper has
    // to refuse on the length alone. The other two have a correct length and fail on their
    // content.
    const Case cases[] = {
        {"over the cap", "00010001"},
        {"not an object", frame("[]")},
        {"unknown call", frame(R"({"id":1,"call":"root"})")},
    };
    for (const Case& c : cases) {
        // Set again in each round, because the loss of the connection in the round before has
        // switched the proxies off.
        ASSERT_TRUE(application->request("set 127.0.0.1 7890").value("ok").toBool()) << c.name;
        m_tool.clearLog();
        // A signed copy, so it is admitted first and its closing counts as the loss of a
        // connection.
        const auto other = startClient(m_application);
        const QJsonObject probe = other->request("probe " + c.hex);
        EXPECT_TRUE(probe.value("closed").toBool()) << c.name;
        EXPECT_EQ(probe.value("bytes").toInt(-1), 0) << c.name;
        EXPECT_TRUE(waitForClearCommands()) << c.name;
    }
}

TEST_F(HelperProcessTest, KillingTheClientClearsItsProxies) {
    startHelper();
    auto client = connectedApplication();
    ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool());
    // Shows that the proxies really were on, or finding them off afterwards would prove nothing.
    EXPECT_TRUE(m_tool.state().service("USB LAN")->secureWeb.enabled);
    // A killed client sends no farewell; the helper learns of it from the closed socket.
    client->kill();
    EXPECT_TRUE(m_tool.waitUntil(allProxiesOff));
}

TEST_F(HelperProcessTest, TheSocketDirectoryIsMadePrivateAndAnOpenOneIsRefused) {
    startHelper();
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(socketDirectory()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString open = m_dir.path() + "/open";
    ASSERT_EQ(mkdir(QFile::encodeName(open).constData(), 0755), 0);
    // mkdir applies the umask, which may already have removed bits; chmod sets the open mode for
    // certain.
    chmod(QFile::encodeName(open).constData(), 0755);
    HelperProcess second;
    EXPECT_FALSE(second.start(open, m_teamKey, m_tool.toolPath()));
    second.process().waitForFinished(5000);
    EXPECT_NE(second.process().exitCode(), 0);
    EXPECT_TRUE(second.diagnostics().contains("must be mode 0700"));
}

TEST_F(HelperProcessTest, AClientThatNeverReadsIsClosedAtTheOutputCapAndTheMemoryComesBack) {
    startHelper();
    const auto application = connectedApplication();
    ASSERT_TRUE(application->request("set 127.0.0.1 7890").value("ok").toBool());
    // Taken after a client has connected and set a proxy, so the limits below measure what the
    // flood adds.
    const qint64 residentBefore = m_helper.memoryKib("VmRSS");
    ASSERT_GT(residentBefore, 0);

    // 32 MiB of pings ask for about 40 MiB of replies.
    const QString flooder = m_kit.clientCopy("flooder", QString("team"), "com.veskvpn.veskvpn", "Q7ZT2M9KXD",
                                             HelperTestPrograms::attackClient());
    LineProcess flood;
    // 32 << 20 bytes are 32 MiB, far beyond the 8 MiB bound checked below, so the flood cannot end
    // early for want of data.
    ASSERT_TRUE(flood.start(flooder, {"flood", m_helper.socketPath(), QString::number(32 << 20)}));
    const QStringList outcome = flood.nextLine(60s).value_or(QString()).split(' ');
    ASSERT_EQ(outcome.size(), 3);
    EXPECT_EQ(outcome[2], "closed");
    EXPECT_LT(outcome[1].toLongLong(), 8 << 20);

    // Closed as invalid, which counts as the loss of a connection.
    EXPECT_TRUE(m_tool.waitUntil(allProxiesOff));
    // VmHWM is the peak, so it also catches a buffer that grew and was freed again; VmRSS on the
    // next line is what is held now. Both are in KiB, which makes the margins 8 MiB and 4 MiB.
    EXPECT_LT(m_helper.memoryKib("VmHWM"), residentBefore + 8 * 1024);
    EXPECT_LT(m_helper.memoryKib("VmRSS"), residentBefore + 4 * 1024);
    EXPECT_FALSE(application->request("ping").value("version").toString().isEmpty());
}

TEST_F(HelperProcessTest, ToolsRunWithOnlyAFixedPathAndTheCLocale) {
    const QString dump = m_dir.path() + "/environment.txt";
    const QString tool = m_dir.path() + "/env-tool";
    {
        // The scope closes the script before it is run, which flushes its text and avoids
        // executing a file still open for writing.
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // exec replaces the shell with env, so the dump is the environment handed on by the
        // helper, plus what the shell itself adds.
        script.write("#!/bin/sh\nexec /usr/bin/env > '" + dump.toUtf8() + "'\n");
    }
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Seeded with values a child would inherit by default: a secret, a library path, a search path
    // and a locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VESK_SECRET", "not for children");
    environment.insert("LD_LIBRARY_PATH", m_dir.path());
    environment.insert("PATH", m_dir.path() + ":/usr/bin:/bin");
    environment.insert("LANG", "zh_CN.UTF-8");
    // A process takes its environment when it starts, so this has to come before start().
    m_helper.process().setProcessEnvironment(environment);
    ASSERT_TRUE(m_helper.start(socketDirectory(), m_teamKey, tool)) << m_helper.diagnostics().toStdString();

    const auto client = connectedApplication();
    // The script lists no services.
    EXPECT_EQ(client->request("set 127.0.0.1 7890").value("error").toString(), "no active network services");
    // The set has been answered, so the script has run and its dump can be read.
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList variables = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The shell that runs the script adds its working directory.
    variables.removeIf([](const QString& variable) { return variable.startsWith("PWD="); });
    // The order of an environment is not fixed, so it is sorted for the comparison. Comparing the
    // whole list also catches a variable nobody thought of.
    variables.sort();
    EXPECT_EQ(variables, (QStringList{"LANG=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
}
