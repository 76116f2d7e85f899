#pragma once

#include "api/dns_resolver.h"
#include "fake_service.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "test_certificates.h"
#include "support/event_wait.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

// The reachability tests: fake time for every limit of the client, the fake
// service's fixtures on loopback addresses of their own (127.0.0.x, bound
// explicitly), and the log with its console-only lines.
class ReachabilityTest : public ::testing::Test {
protected:
    static QHostAddress loopbackAddress(int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); }

    FakeEndpoint* endpoint(FakeEndpoint::Kind kind, int last, quint16 port = 0) {
        FakeEndpoint* made = service.addEndpoint(kind, loopbackAddress(last), port);
        if (!made) throw std::runtime_error("the fake service cannot listen on a loopback address");
        return made;
    }

    QList<QSslCertificate> trust() const { return {service.certificates().caCertificate()}; }

    // Pumps sockets and the fake timers that are due now until `done` (at most `limit` of real time).
    void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        waitUntil(done, limit, *time);
    }
    // Lets the sockets settle for a moment of real time.
    void settle(std::chrono::milliseconds real = std::chrono::milliseconds(100)) {
        pumpUntil([] { return false; }, real);
    }

    template <typename T>
    TaskProbe<T> start(QCoro::Task<T> task) {
        return TaskProbe<T>(std::move(task));
    }
    template <typename T>
    auto finish(TaskProbe<T>& probe, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pumpUntil([&probe] { return probe.isDone(); }, limit);
        return probe.result();
    }
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        return finish(probe);
    }

    bool logged(const QString& line) const { return log.everyLine().contains(line); }
    int countLogged(const QString& line) const { return static_cast<int>(log.everyLine().count(line)); }
    // Lines that start with `prefix`.
    QStringList loggedStartingWith(const QString& prefix) const {
        QStringList found;
        for (const QString& line : log.everyLine())
            if (line.startsWith(prefix)) found.append(line);
        return found;
    }

    ScopedFakeTime time;
    LogCapture log{*time};
    FakeService service;
};

// A resolver whose answers the test scripts per host, or whose resolution throws.
class ScriptedResolver final : public DnsResolver {
public:
    ScriptedResolver() : DnsResolver(Settings{{QStringLiteral("https://127.0.0.1:1/dns-query")}, {}, 53, {}}) {}

    QCoro::Task<QStringList> resolve(QString host) override {
        resolved.append(host);
        if (failing.contains(host)) throw std::runtime_error("resolver exploded");
        co_return answers.value(host);
    }
    std::optional<QString> sourceFor(const QString& host) const override {
        if (!sources.contains(host)) return std::nullopt;
        return sources.value(host);
    }

    QHash<QString, QStringList> answers;
    QHash<QString, QString> sources;
    QSet<QString> failing;
    QStringList resolved;
};
