#pragma once

// What the helper tests share: the stand-in tool's state in a temp dir,
// throw-away team keys and signed copies of the test client, the helper as a
// real process, and the test client as a real process driven line by line.

#include "code_manifest.h"
#include "networksetup_state.h"
#include "support/build_paths.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <sys/types.h>

using namespace std::chrono_literals;

#include "support/qt_printers.h"

QStringList toStringList(const std::vector<std::string>& strings);
// Argument `index` of a logged command, empty when it has fewer.
std::string argumentOf(const std::vector<std::string>& command, std::size_t index);
// True when no service has its web, secure-web or SOCKS proxy switched on.
bool allProxiesOff(const NetworksetupState& state);
// Checks every few milliseconds until `done` holds (true) or `limit` passes (false).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

namespace helperpaths {
QString attackClient();
}  // namespace helperpaths

// The programs the build made for these tests.
struct HelperTestPrograms {
    static QString helper() { return buildpaths::helper(); }
    static QString networksetup() { return buildpaths::networksetup(); }
    static QString codesign() { return buildpaths::codesign(); }
    static QString testClient() { return buildpaths::testClient(); }
    // The test client with the Linux shell inside.
    static QString shellClient() { return buildpaths::shellClient(); }
    // Hostile clients: an exec race, a client that never reads.
    static QString attackClient() { return helperpaths::attackClient(); }
};

// The stand-in tool as a link in `directory`, with its state file beside
// it: the helper runs its tools with a cleared environment, so the link's
// place is what points the tool at this test's state. Programs that keep the
// environment find the same file through $VESK_NETWORKSETUP_STATE.
class StandInTool {
public:
    explicit StandInTool(const QString& directory);
    ~StandInTool();

    const QString& statePath() const { return m_statePath; }
    // The tool to hand to the helper or the monitor.
    const QString& toolPath() const { return m_toolPath; }

    static NetworkService service(const std::string& name, bool enabled = true);
    void setServices(const std::vector<NetworkService>& services);
    void addFault(const NetworksetupFault& fault);
    void clearFaults();
    void update(const std::function<void(NetworksetupState&)>& change);
    NetworksetupState state() const;
    QList<QStringList> log() const;
    void clearLog();
    // The log without the tool path, each command joined by single spaces.
    QStringList commandLines() const;
    // Only the commands that change settings ("-set..."), without the reads
    // of a poll that may run beside them.
    QStringList changeCommandLines() const;

    // Points the secure-web proxy of a service elsewhere, as another program would.
    void changeSecureWebProxy(const std::string& service, const std::string& host, qint64 port);

    // Checks the state every few milliseconds until `done` holds or `limit` passes.
    bool waitUntil(const std::function<bool(const NetworksetupState&)>& done,
                   std::chrono::milliseconds limit = 5s) const;

private:
    QString m_toolPath;
    QString m_statePath;
    QByteArray m_previousVariable;
    bool m_hadVariable;
};

// A file a slow tool call waits for (NetworksetupFault::gate): the call
// goes on once the test opens the gate. Opened at the latest when it goes,
// so no tool run is left waiting.
class ToolGate {
public:
    explicit ToolGate(QString path) : m_path(std::move(path)) {}
    ToolGate(const ToolGate&) = delete;
    ToolGate& operator=(const ToolGate&) = delete;
    ~ToolGate() { open(); }

    std::string path() const { return m_path.toStdString(); }
    void open() const;

private:
    QString m_path;
};

// Team keys and signed copies of the test client, all in `directory`.
class SigningKit {
public:
    explicit SigningKit(QString directory) : m_directory(std::move(directory)) {}

    // Makes "<name>.key" and "<name>.pub"; answers the public key's path.
    QString makeKey(const QString& name);
    QString publicKey(const QString& name) const { return m_directory + "/" + name + ".pub"; }
    // A copy of `program` (the test client) named `name`; signed when `keyName` is set.
    QString clientCopy(const QString& name, const std::optional<QString>& keyName = std::nullopt,
                       const QString& identifier = "com.veskvpn.veskvpn", const QString& team = "Q7ZT2M9KXD",
                       const QString& program = HelperTestPrograms::testClient());
    // Runs the signing tool; false when it fails.
    bool sign(const QString& executable, const QString& keyName, const QString& identifier, const QString& team);
    // Signs a manifest with these fields, true or not, beside `executable`.
    bool writeManifest(const QString& executable, const QString& keyName, const CodeManifest& manifest);

private:
    QString m_directory;
};

// The helper as a real process.
class HelperProcess {
public:
    ~HelperProcess();

    // Starts it over the tool `networksetup` and waits until its socket
    // accepts connections.
    bool start(const QString& socketDirectory, const QString& teamKey, const QString& networksetup,
               std::chrono::milliseconds pollInterval = 100ms, const QStringList& extraArguments = {});
    QString socketPath() const;
    QProcess& process() { return m_process; }
    pid_t pid() const { return pid_t(m_process.processId()); }
    // A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
    qint64 memoryKib(const char* field) const;
    // Bytes the helper has read so far, from files, sockets and pipes alike
    // ("rchar" of /proc/<pid>/io); -1 when unreadable.
    qint64 bytesRead() const;
    // Standard error so far, for failure messages.
    QString diagnostics();

private:
    QProcess m_process;
    QString m_socketDirectory;
};

// A program that reports in plain lines, such as the hostile client.
class LineProcess {
public:
    ~LineProcess();

    bool start(const QString& program, const QStringList& arguments);
    // The next line not taken yet; none when `limit` passes first.
    std::optional<QString> nextLine(std::chrono::milliseconds limit = 10s);
    QProcess& process() { return m_process; }
    void kill();

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// The test client as a real process.
class TestClient {
public:
    ~TestClient();

    bool start(const QString& executable, const QString& socketPath, const QProcessEnvironment& environment = {});
    // Sends a command and waits for its answer; an empty object on time-out.
    QJsonObject request(const QString& command, std::chrono::milliseconds limit = 10s);
    // Sends a command without waiting; answers its tag.
    QString send(const QString& command);
    std::optional<QJsonObject> waitForTag(const QString& tag, std::chrono::milliseconds limit = 10s);
    // Waits for the next event of that name (and value, when given).
    bool waitForEvent(const QString& event, std::chrono::milliseconds limit,
                      const std::optional<QString>& value = std::nullopt);
    // Events seen so far, without waiting.
    int eventCount(const QString& event, const std::optional<QString>& value = std::nullopt);
    void kill();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    void readLines(std::chrono::milliseconds wait);

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_lines;
    int m_lastTag = 0;
};
