#pragma once

#include "api/api_client.h"
#include "api/envelope_fakes.h"
#include "api/seal_key_service_interface.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "home/main_shell_interface.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/server_list_controller.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/event_wait.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

// Pumps the event loop, waiting for events, until `done` or `limit` of real time.
template <typename Done>
bool pumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return waitUntil(done, limit);
}

// Lets sockets settle for a short real-time while.
inline void pumpFor(std::chrono::milliseconds span) {
    pumpUntil([] { return false; }, span);
}

// Counts the emissions of one signal while it lives.
class SignalCount {
public:
    template <typename Object, typename Signal>
    SignalCount(Object* object, Signal signal)
        : m_connection(QObject::connect(object, signal, [this](const auto&...) { ++m_count; })) {}
    ~SignalCount() { QObject::disconnect(m_connection); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;
    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// The tab shell as the nodes area switches it: the tabs asked for, in order.
class RecordingShell final : public MainShellInterface {
public:
    int switchTab(int tab) override {
        tabs << tab;
        return tab;
    }
    QList<int> tabs;
};

// A node as the tests need it: an id, a country, a name, a sealed payload.
inline ServerNode testNode(qint64 id, QString country = QStringLiteral("JP"), bool sealed = true, QString name = {}) {
    ServerNode node;
    node.id = id;
    node.country = std::move(country);
    node.name = name.isEmpty() ? QStringLiteral("node %1").arg(id) : std::move(name);
    if (sealed)
        node.sealed =
            std::make_shared<const WireJson>(WireJson{{"v", 1}, {"e", "k1"}, {"c", "c" + std::to_string(id)}});
    return node;
}

inline QList<qint64> idsOf(const QList<ServerNode>& nodes) {
    QList<qint64> ids;
    for (const ServerNode& node : nodes) ids.append(node.id);
    return ids;
}

// The seal-key service as the node list sees it.
class FakeSealKeys final : public SealKeyServiceInterface {
public:
    std::optional<QString> keyId() const override { return id; }
    QCoro::Task<> ensureKeyId() override {
        ++ensureCalls;
        co_return;
    }
    void whenKeyReady(std::function<void()> callback) override { waiting.push_back(std::move(callback)); }
    // Stores the id and fires the key-ready callbacks once.
    void arrive(const QString& keyIdText) {
        id = keyIdText;
        auto callbacks = std::move(waiting);
        waiting.clear();
        for (auto& callback : callbacks) callback();
    }

    std::optional<QString> id = QStringLiteral("core-test");
    int ensureCalls = 0;
    std::vector<std::function<void()>> waiting;
};

// A repository whose answers the test queues: a list, or an error.
class FakeNodeRepository final : public NodeRepository {
public:
    using Answer = std::function<NodeListResponse()>;
    explicit FakeNodeRepository(NodeApi& api) : NodeRepository(api) {}

    QCoro::Task<NodeListResponse> fetchNodes(QString clientStack, QString keyId,
                                             std::optional<QString> country) override {
        calls.append({clientStack, keyId, country});
        if (answers.empty()) throw std::runtime_error("no answer queued");
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (delay.count() > 0) {
            QCoro::Task<> waiting = TimerService::instance().sleepFor(delay);
            co_await waiting;
        }
        co_return answer();
    }
    void answerNodes(QList<ServerNode> nodes, bool stackFallback = false) {
        answers.push_back([nodes, stackFallback] { return NodeListResponse{nodes, stackFallback}; });
    }

    struct Call {
        QString clientStack;
        QString keyId;
        std::optional<QString> country;
    };
    QList<Call> calls;
    std::deque<Answer> answers;
    // Each answer arrives this long after its request (fake time).
    std::chrono::milliseconds delay{0};
};

// A bound TCP socket that never listens: it holds its address and port for
// the test (the system gives them to no other socket, connections to them are
// refused) while a listener of the test opens and closes on them.
class PortReservation {
public:
    PortReservation(const char* address, quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (m_fd < 0) throw std::runtime_error("cannot make a socket");
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &bound.sin_addr);
        socklen_t size = sizeof bound;
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
            ::close(m_fd);
            throw std::runtime_error("cannot reserve a port");
        }
        m_port = ntohs(bound.sin_port);
    }
    ~PortReservation() { ::close(m_fd); }
    PortReservation(const PortReservation&) = delete;
    PortReservation& operator=(const PortReservation&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
};

// Loopback listeners the stack probe reaches: the IPv4 targets are
// 127.0.0.1, the IPv6 ones stand in as 127.0.0.2, both on one port; a family
// is reachable while its listener is open. The port stays reserved on both
// addresses while the listeners come and go, so no other test takes it
// between them.
class StackListeners {
public:
    StackListeners()
        : m_reservedV4("127.0.0.1", 0), m_port(m_reservedV4.port()), m_reservedV6("127.0.0.2", m_port) {}
    void setReachable(bool v4, bool v6) {
        set(m_v4, QStringLiteral("127.0.0.1"), v4, m_acceptedV4);
        set(m_v6, QStringLiteral("127.0.0.2"), v6, m_acceptedV6);
    }
    NetworkStackService::Settings settings() const {
        NetworkStackService::Settings settings;
        settings.v4Targets = {QStringLiteral("127.0.0.1")};
        settings.v6Targets = {QStringLiteral("127.0.0.2")};
        settings.port = m_port;
        return settings;
    }
    quint16 port() const { return m_port; }
    int acceptedV4() const { return m_acceptedV4; }
    int acceptedV6() const { return m_acceptedV6; }

private:
    void set(std::unique_ptr<QTcpServer>& server, const QString& address, bool open, int& accepted) {
        if (!open) {
            server.reset();
            return;
        }
        if (server) return;
        server = std::make_unique<QTcpServer>();
        QObject::connect(server.get(), &QTcpServer::newConnection, [&accepted, raw = server.get()] {
            while (QTcpSocket* socket = raw->nextPendingConnection()) {
                ++accepted;
                socket->deleteLater();
            }
        });
        if (!server->listen(QHostAddress(address), m_port)) throw std::runtime_error("cannot listen on the probe port");
    }

    PortReservation m_reservedV4;
    quint16 m_port;
    PortReservation m_reservedV6;
    std::unique_ptr<QTcpServer> m_v4;
    std::unique_ptr<QTcpServer> m_v6;
    int m_acceptedV4 = 0;
    int m_acceptedV6 = 0;
};

// Sets the current locale for one test, then puts back the one before.
class ScopedLocale {
public:
    explicit ScopedLocale(QString tag) : m_saved(AppTranslations::instance().currentLocale()) {
        AppTranslations::instance().setCurrentLocale(std::move(tag));
    }
    ~ScopedLocale() { AppTranslations::instance().setCurrentLocale(m_saved); }

private:
    std::optional<QString> m_saved;
};

// A server list controller over a repository the test scripts, a stack
// probe over loopback listeners, a fresh key-value store and fake time.
class ControllerFixture {
public:
    ControllerFixture() {
        if (!dir.isValid()) throw std::runtime_error("no temporary directory");
        storage = LocalStorage::load(dir.path());
        ApiClient::Settings settings;
        settings.baseUrl = QStringLiteral("https://127.0.0.1:9");
        api = std::make_unique<ApiClient>(settings);
        nodeApi = std::make_unique<NodeApi>(*api);
        repository = std::make_unique<FakeNodeRepository>(*nodeApi);
        stack = std::make_unique<NetworkStackService>(listeners.settings());
        controller = std::make_unique<ServerListController>(*repository, *storage, &sealKeys, *stack, &region);
        controller->onInit();
    }
    ~ControllerFixture() {
        controller->onClose();
        time->advance(std::chrono::milliseconds(0));
    }

    // Publishes `nodes` through one load.
    void load(QList<ServerNode> nodes, bool stackFallback = false) {
        repository->answerNodes(std::move(nodes), stackFallback);
        runTask(controller->refreshNodes());
    }
    // Probes with the families reachable as given.
    NetworkStack probeStack(bool v4, bool v6) {
        listeners.setReachable(v4, v6);
        return runTask(stack->probe());
    }
    qint64 nowMs() { return time->epochMicros() / 1000; }

    ScopedFakeTime time;
    LogCapture log{*time};
    QTemporaryDir dir;
    StackListeners listeners;
    FakeSealKeys sealKeys;
    RecordingRegion region;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<NodeApi> nodeApi;
    std::unique_ptr<FakeNodeRepository> repository;
    std::unique_ptr<NetworkStackService> stack;
    std::unique_ptr<ServerListController> controller;
};
