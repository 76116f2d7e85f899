#include "helper_test_env.h"

#include "code_signer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>

namespace {

constexpr char kStateVariable[] = "VESK_NETWORKSETUP_STATE";

// Never negative: with a limit of 300 ms and 320 ms gone the result is 0, not -20. Qt's wait
// functions take -1 as no limit at all, so a negative rest must not reach them.
std::chrono::milliseconds remaining(const QElapsedTimer& timer, std::chrono::milliseconds limit) {
    return std::max(std::chrono::milliseconds(0), limit - std::chrono::milliseconds(timer.elapsed()));
}

// The number after "<field>:" in /proc/<pid>/<file>; -1 when there is none.
qint64 procNumber(pid_t pid, const char* file, const char* field) {
    QFile proc("/proc/" + QString::number(pid) + "/" + file);
    if (!proc.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ":";
    for (const QByteArray& line : proc.readAll().split('\n')) {
        if (!line.startsWith(prefix)) continue;
        bool ok = false;
        // Takes the first word after the colon and so drops a unit: "VmRSS:   5120 kB" gives 5120.
        const qint64 number = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? number : -1;
    }
    return -1;
}

}  // namespace

QStringList toStringList(const std::vector<std::string>& strings) {
    QStringList list;
    for (const std::string& string : strings) list << QString::fromStdString(string);
    return list;
}

// Disabled services count too, and an empty list of services gives true.
bool allProxiesOff(const NetworksetupState& state) {
    for (const NetworkService& service : state.services) {
        if (service.web.enabled || service.secureWeb.enabled || service.socks.enabled) return false;
    }
    return true;
}

// The condition is tested before the time, so it gets one try even with a limit of zero and a last
// one after the final sleep.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done()) return true;
        if (timer.elapsed() >= limit.count()) return false;
        QThread::msleep(10);
    }
}

// An index past the end gives an empty string, so conditions can look at short commands without
// checking their length.
std::string argumentOf(const std::vector<std::string>& command, std::size_t index) {
    return index < command.size() ? command[index] : std::string();
}

StandInTool::StandInTool(const QString& directory)
    : m_toolPath(directory + "/networksetup"),
      m_statePath(directory + "/networksetup-state.json"),
      m_previousVariable(qgetenv(kStateVariable)),
      m_hadVariable(qEnvironmentVariableIsSet(kStateVariable)) {
    // The tool takes the folder it was run from out of its argv[0], so a
    // link is enough.
    if (!QFile::link(HelperTestPrograms::networksetup(), m_toolPath)) qFatal("cannot link the stand-in tool");
    // Child processes copy the environment when they start, so this has to be set before the
    // helper whose tool runs should find the state.
    qputenv(kStateVariable, m_statePath.toUtf8());
    setServices({});
}

StandInTool::~StandInTool() {
    // A variable that was set but empty is put back as empty, not removed, which is why its
    // presence is remembered apart from its value.
    if (m_hadVariable)
        qputenv(kStateVariable, m_previousVariable);
    else
        qunsetenv(kStateVariable);
}

NetworkService StandInTool::service(const std::string& name, bool enabled) {
    NetworkService service;
    service.name = name;
    service.enabled = enabled;
    service.ip = "10.1.2.3";
    return service;
}

// Every change a test makes to the state passes through here. A failure ends the run, since later
// checks would be looking at a state the test did not ask for.
void StandInTool::update(const std::function<void(NetworksetupState&)>& change) {
    std::string error;
    if (!NetworksetupState::update(m_statePath.toStdString(), change, &error))
        qFatal("stand-in state: %s", error.c_str());
}

// Replaces the services alone; the faults and the log stay as they are.
void StandInTool::setServices(const std::vector<NetworkService>& services) {
    update([&](NetworksetupState& state) { state.services = services; });
}

void StandInTool::addFault(const NetworksetupFault& fault) {
    update([&](NetworksetupState& state) { state.faults.push_back(fault); });
}

void StandInTool::clearFaults() {
    update([](NetworksetupState& state) { state.faults.clear(); });
}

// Reads the file anew on each call, so that loops see what tool runs have written meanwhile. The
// result is a snapshot and does not follow later changes.
NetworksetupState StandInTool::state() const {
    std::string error;
    const std::optional<NetworksetupState> state = NetworksetupState::read(m_statePath.toStdString(), &error);
    if (!state) qFatal("stand-in state: %s", error.c_str());
    return *state;
}

QList<QStringList> StandInTool::log() const {
    QList<QStringList> commands;
    for (const std::vector<std::string>& command : state().log) commands << toStringList(command);
    return commands;
}

void StandInTool::clearLog() {
    update([](NetworksetupState& state) { state.log.clear(); });
}

QStringList StandInTool::commandLines() const {
    QStringList lines;
    // Leaves out the program path at index 0 and joins the rest without quotes, so a service name
    // with a space looks like two words: "-setwebproxystate USB LAN off".
    for (const QStringList& command : log()) lines << command.mid(1).join(' ');
    return lines;
}

QStringList StandInTool::changeCommandLines() const {
    QStringList lines = commandLines();
    // Commands that merely read settings do not start with "-set" and drop out, so tests need not
    // know how often the monitor polled.
    lines.removeIf([](const QString& line) { return !line.startsWith("-set"); });
    return lines;
}

void StandInTool::changeSecureWebProxy(const std::string& service, const std::string& host, qint64 port) {
    // Turns the proxy on as well as setting its target. The named service must already be in the
    // state, as the result of the lookup is used directly.
    update([&](NetworksetupState& state) { state.service(service)->secureWeb = ProxySetting{true, host, port}; });
}

bool StandInTool::waitUntil(const std::function<bool(const NetworksetupState&)>& done,
                            std::chrono::milliseconds limit) const {
    return eventually([&] { return done(state()); }, limit);
}

void ToolGate::open() const {
    QFile file(m_path);
    // The gate is open as soon as the file exists; its content is irrelevant, and opening it twice
    // does no harm.
    if (!file.exists() && !file.open(QIODevice::WriteOnly)) qFatal("cannot open the gate %s", qPrintable(m_path));
}

QString SigningKit::makeKey(const QString& name) {
    QProcess tool;
    // The key pair is stored under its name in the kit's folder, where sign and writeManifest look
    // for the private half by the same name.
    tool.start(HelperTestPrograms::codesign(),
               {"keygen", m_directory + "/" + name + ".key", m_directory + "/" + name + ".pub"});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        qFatal("keygen failed: %s", tool.readAllStandardError().constData());
    return publicKey(name);
}

bool SigningKit::sign(const QString& executable, const QString& keyName, const QString& identifier,
                      const QString& team) {
    QProcess tool;
    tool.start(HelperTestPrograms::codesign(), {"sign", "--key", m_directory + "/" + keyName + ".key", "--identifier",
                                                identifier, "--team", team, executable});
    // The exit status is checked as well because the exit code means nothing after a crash. A
    // failure is returned, not fatal, so the caller decides what it means.
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool SigningKit::writeManifest(const QString& executable, const QString& keyName, const CodeManifest& manifest) {
    QString error;
    // Signs the manifest just as the caller filled it in. The error text is dropped, and the
    // caller learns only whether it worked.
    return CodeSigner::writeSignedManifest(executable, manifest, m_directory + "/" + keyName + ".key", &error);
}

QString SigningKit::clientCopy(const QString& name, const std::optional<QString>& keyName, const QString& identifier,
                               const QString& team, const QString& program) {
    const QString path = m_directory + "/" + name;
    // QFile::copy does not overwrite, so a copy left under the same name has to go first.
    QFile::remove(path);
    if (!QFile::copy(program, path)) qFatal("cannot copy the test client to %s", qPrintable(path));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    // Without a key name the copy is left as it is, with no signature added. Signing comes last,
    // when the file is complete and executable.
    if (keyName && !sign(path, *keyName, identifier, team)) qFatal("signing %s failed", qPrintable(path));
    return path;
}

HelperProcess::~HelperProcess() {
    if (m_process.state() == QProcess::NotRunning) return;
    // Stopped by SIGTERM the helper waits for its tool runs, which would
    // otherwise write into the test's folder after it is gone.
    m_process.terminate();
    // Allows 3 seconds for an orderly end; after that the helper is killed so that a hanging one
    // cannot block the test run.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HelperProcess::start(const QString& socketDirectory, const QString& teamKey, const QString& networksetup,
                          std::chrono::milliseconds pollInterval, const QStringList& extraArguments) {
    m_socketDirectory = socketDirectory;
    m_process.start(HelperTestPrograms::helper(),
                    QStringList{"--socket-dir", socketDirectory, "--networksetup", networksetup, "--team-key", teamKey,
                                "--poll-interval-ms", QString::number(pollInterval.count())} +
                        extraArguments);
    if (!m_process.waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    // Started means that the socket accepts a connection, not merely that the process exists. Each
    // round uses a new probe, and a helper that ends early gives false without using up the 20
    // seconds.
    while (timer.elapsed() < 20000) {
        if (m_process.state() != QProcess::Running) return false;
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        // Connecting is enough; the helper closes the unsigned probe unread.
        if (probe.waitForConnected(100)) return true;
        // Serves as the pause between tries and also lets QProcess notice an exit; with no event
        // loop running, state() would otherwise go on saying Running.
        m_process.waitForFinished(10);
    }
    return false;
}

QString HelperProcess::socketPath() const {
    // The file name has to equal the one the helper creates in its socket directory, or start()
    // would never connect.
    return m_socketDirectory + "/Q7ZT2M9KXD.group.com.veskvpn.veskvpn.helper";
}

QString HelperProcess::diagnostics() {
    // Reading empties the buffer, so a second call returns just what was written since the first.
    return QString::fromUtf8(m_process.readAllStandardError());
}

qint64 HelperProcess::memoryKib(const char* field) const {
    return procNumber(pid(), "status", field);
}

qint64 HelperProcess::bytesRead() const {
    // rchar counts the bytes passed through read calls, including those served from the page
    // cache, so it grows even when the disk is not touched.
    return procNumber(pid(), "io", "rchar");
}

LineProcess::~LineProcess() {
    kill();
}

bool LineProcess::start(const QString& program, const QStringList& arguments) {
    // The child's error output goes straight to the test's own, where it is visible and cannot mix
    // with the lines being read.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    return m_process.waitForStarted(5000);
}

std::optional<QString> LineProcess::nextLine(std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Text after the newline stays for the next call: "a\nb" returns "a" and keeps "b" until
        // its own newline arrives. A line already buffered is returned without waiting.
        m_buffer.append(m_process.readAllStandardOutput());
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            return line;
        }
        if (timer.elapsed() >= limit.count()) return std::nullopt;
        // Output may still come from a child that outlives the process.
        if (!m_process.waitForReadyRead(int(std::min(remaining(timer, limit), std::chrono::milliseconds(50)).count())))
            QThread::msleep(1);
    }
}

void LineProcess::kill() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

TestClient::~TestClient() {
    kill();
}

bool TestClient::start(const QString& executable, const QString& socketPath, const QProcessEnvironment& environment) {
    // An empty environment means that the client inherits the one of the test.
    if (!environment.isEmpty()) m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(executable, {"--socket", socketPath});
    return m_process.waitForStarted(5000);
}

QString TestClient::send(const QString& command) {
    // Tags count up from the last one, as in "t1 probe" and "t2 probe", so an answer can be
    // matched to its command even when events or other answers come in between.
    const QString tag = "t" + QString::number(++m_lastTag);
    m_process.write((tag + " " + command + "\n").toUtf8());
    // Written now, not when this process next waits on the client.
    m_process.waitForBytesWritten(5000);
    return tag;
}

QJsonObject TestClient::request(const QString& command, std::chrono::milliseconds limit) {
    // A timeout gives an empty object, in which value("ok").toBool() is false, so callers see it
    // as a failed request.
    return waitForTag(send(command), limit).value_or(QJsonObject());
}

void TestClient::readLines(std::chrono::milliseconds wait) {
    if (m_process.state() == QProcess::Running) m_process.waitForReadyRead(int(wait.count()));
    m_buffer.append(m_process.readAllStandardOutput());
    qsizetype end;
    // An incomplete last line stays in the buffer until the rest arrives. A line that is not a
    // JSON object becomes an empty one, which no tag matches.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines << QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, end + 1);
    }
}

std::optional<QJsonObject> TestClient::waitForTag(const QString& tag, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            // The answer is taken out of the list, while lines with other tags and events stay for
            // later calls.
            if (m_lines[i].value("tag").toString() == tag) return m_lines.takeAt(i);
        }
        if (timer.elapsed() >= limit.count() || m_process.state() != QProcess::Running) {
            // A client may write its answer and exit straight away, so what is left in the pipe is
            // read and searched once more before giving up.
            readLines(0ms);
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i].value("tag").toString() == tag) return m_lines.takeAt(i);
            }
            return std::nullopt;
        }
        readLines(std::min(remaining(timer, limit), std::chrono::milliseconds(50)));
    }
}

int TestClient::eventCount(const QString& event, const std::optional<QString>& value) {
    readLines(0ms);
    int count = 0;
    for (const QJsonObject& line : m_lines) {
        // Counting leaves the lines in place, unlike waitForEvent, so events already taken by that
        // method are no longer included here.
        if (line.value("event").toString() == event && (!value || line.value("value").toString() == *value)) ++count;
    }
    return count;
}

bool TestClient::waitForEvent(const QString& event, std::chrono::milliseconds limit,
                              const std::optional<QString>& value) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const QJsonObject& line = m_lines[i];
            if (line.value("event").toString() == event && (!value || line.value("value").toString() == *value)) {
                // Each successful wait uses up one event, so waiting twice for the same name needs
                // two of them.
                m_lines.removeAt(i);
                return true;
            }
        }
        if (timer.elapsed() >= limit.count() || m_process.state() != QProcess::Running) return false;
        readLines(std::min(remaining(timer, limit), std::chrono::milliseconds(50)));
    }
}

void TestClient::kill() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    // Collects the ended process; the lines read before it was killed remain available.
    m_process.waitForFinished(5000);
}
