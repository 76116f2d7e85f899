#pragma once

#include "helper_test_env.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

// The helper as a real process over the stand-in tool with two services,
// a throw-away team key and a signed copy of the test client as "veskvpn".
class HelperProcessTest : public ::testing::Test {
protected:
    static constexpr qint64 kGiB = qint64(1) << 30;
    // Far more than a helper hashes while a test watches it (minutes at
    // several GB/s), at no cost on disk: the file is one hole.
    static constexpr qint64 kLargeExecutableSize = 256 * kGiB;

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("USB LAN")});
        m_teamKey = m_kit.makeKey("team");
        m_application = m_kit.clientCopy("veskvpn", QString("team"));
    }

    QString socketDirectory() const { return m_dir.path() + "/run"; }

    void startHelper(std::chrono::milliseconds pollInterval = 100ms) {
        ASSERT_TRUE(m_helper.start(socketDirectory(), m_teamKey, m_tool.toolPath(), pollInterval))
            << m_helper.diagnostics().toStdString();
        m_tool.clearLog();
    }

    std::unique_ptr<TestClient> startClient(const QString& program) {
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->start(program, m_helper.socketPath()));
        return client;
    }

    // A client whose first call has gone through, so it is admitted and,
    // once the queue reaches it, the active connection.
    std::unique_ptr<TestClient> connectedApplication() {
        auto client = startClient(m_application);
        EXPECT_FALSE(client->request("ping").value("version").toString().isEmpty());
        return client;
    }

    // A copy of `program` grown to `size` bytes with a hole: it still runs, and
    // reading it costs the reader as much as a real file of that size.
    static QString sparseCopy(const QString& program, const QString& path, qint64 size) {
        QFile::remove(path);
        if (!QFile::copy(program, path)) qFatal("cannot copy %s", qPrintable(program));
        QFile file(path);
        if (!file.resize(size)) qFatal("cannot grow %s", qPrintable(path));
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // The test client grown to `size` bytes, beside a manifest under the
    // team's key that names the application and that size but a digest no
    // file has: the helper has to hash all of it to refuse it.
    QString largeClientWithUntrueDigest(const QString& name, qint64 size) {
        const QString path = sparseCopy(m_application, m_dir.path() + "/" + name, size);
        CodeManifest manifest;
        manifest.identifier = "com.veskvpn.veskvpn";
        manifest.team = "Q7ZT2M9KXD";
        manifest.size = size;
        manifest.sha256 = QString(64, '0');
        if (!m_kit.writeManifest(path, "team", manifest)) qFatal("cannot sign a manifest for %s", qPrintable(path));
        return path;
    }

    // Until the helper has read `bytes` more than it had when this was
    // called, from any file or socket.
    bool waitUntilHelperRead(qint64 bytes, std::chrono::milliseconds limit = 20s) {
        const qint64 before = m_helper.bytesRead();
        return eventually([&] { return m_helper.bytesRead() - before > bytes; }, limit);
    }

    void tamperEverything() {
        for (const char* service : {"Wi-Fi", "USB LAN"}) m_tool.changeSecureWebProxy(service, "10.9.9.9", 3128);
    }

    static qsizetype count(const QStringList& lines, const QString& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
    }

    // The log shows a call when it starts; the state once it is done.
    bool waitForClearCommands() {
        return m_tool.waitUntil([](const NetworksetupState& state) {
            qsizetype offs = 0;
            for (const std::vector<std::string>& command : state.log) offs += argumentOf(command, 3) == "off";
            return offs >= 6 && allProxiesOff(state);
        });
    }

    QTemporaryDir m_dir;
    StandInTool m_tool{m_dir.path()};
    SigningKit m_kit{m_dir.path()};
    HelperProcess m_helper;
    QString m_teamKey;
    QString m_application;
};
