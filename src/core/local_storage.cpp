/*
 * Holds a JSON object in memory and mirrors it to a data file, with the file it replaces kept as
 * backup. load picks the starting content from the data file, the backup or nothing. A change
 * edits m_content, joins the pending batch through schedulePersist and returns a task on that
 * batch; a zero-delay timer then runs persistPending, which writes everything once and resumes the
 * waiters with the outcome. m_dirty outlives a failed write, so the change is known to be still
 * due, and m_dataFileIsGood decides whether the file on disk may become the backup.
 */
#include "core/local_storage.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/storage_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

// The changes of one turn of the event loop and the callers waiting for
// them to reach the disk.
struct LocalStorage::PersistBatch {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // The outcome is stored before anyone resumes, since a resumed caller reads error at once and
    // done lets a late awaiter pass without suspending. The waiters leave the list first, so the
    // loop walks a vector nobody else can reach.
    void finish(std::exception_ptr failure) {
        done = true;
        error = std::move(failure);
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto handle : pending) handle.resume();
    }
};

namespace {

constexpr mode_t kDataFileMode = 0666;

// A named local awaiter that never throws from await_resume (GCC 12).
struct BatchAwaiter {
    std::shared_ptr<LocalStorage::PersistBatch> batch;
    bool await_ready() const noexcept { return batch->done; }
    void await_suspend(std::coroutine_handle<> handle) { batch->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

// Takes the batch by value, so the coroutine frame keeps it alive after the store drops its own
// reference. The error is rethrown here because await_resume is noexcept.
QCoro::Task<> awaitPersisted(std::shared_ptr<LocalStorage::PersistBatch> batch) {
    BatchAwaiter awaiter{batch};
    co_await awaiter;
    if (batch->error) std::rethrow_exception(batch->error);
}

// The co_return is never reached but makes this a coroutine: the exception lands in the returned
// task, and the caller meets it on awaiting, not at the call.
QCoro::Task<> failWith(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

QCoro::Task<> completed() {
    co_return;
}

QCoro::Task<> failClosed() {
    return failWith(std::make_exception_ptr(StateError("LocalStorage is closed")));
}

// No conversion between number kinds: a stored 3 asked for as real fails the test, so read drops
// it as drifted.
bool hasType(const WireJson& value, LocalStorage::ValueType type) {
    switch (type) {
        case LocalStorage::ValueType::text:
            return value.is_string();
        case LocalStorage::ValueType::integer:
            return value.is_number_integer();
        case LocalStorage::ValueType::real:
            return value.is_number_float();
        case LocalStorage::ValueType::boolean:
            return value.is_boolean();
        case LocalStorage::ValueType::list:
            return value.is_array();
        case LocalStorage::ValueType::map:
            return value.is_object();
    }
    return false;
}

enum class FileState { absent, unreadable, corrupt, good };

struct LoadedFile {
    FileState state = FileState::absent;
    WireJson content;
    QString problem;
    std::optional<int> osError;
};

LoadedFile loadFile(const QString& path) {
    LoadedFile loaded;
    QFile file(path);
    if (!file.exists()) return loaded;
    if (QFileInfo(path).isDir()) {
        loaded.state = FileState::unreadable;
        loaded.problem = QStringLiteral("a folder stands in its place");
        loaded.osError = EISDIR;
        return loaded;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.state = FileState::unreadable;
        loaded.problem = file.errorString();
        return loaded;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading broke off, so only the error state reveals
    // a short read. Unchecked, a passing fault would count as corruption and could lead to an
    // empty start.
    if (file.error() != QFileDevice::NoError) {
        loaded.state = FileState::unreadable;
        loaded.problem = file.errorString();
        return loaded;
    }
    std::optional<WireJson> parsed = tryParseWire(bytes);
    // Valid JSON is not enough: a file holding [1,2] parses but has no keys, so it counts as
    // corrupt.
    if (!parsed || !parsed->is_object()) {
        loaded.state = FileState::corrupt;
        loaded.problem = QStringLiteral("not a JSON object (%1 bytes)").arg(bytes.size());
        return loaded;
    }
    loaded.state = FileState::good;
    loaded.content = std::move(*parsed);
    return loaded;
}

// A store whose every write would fail loses each setting changed for the
// rest of the run: such a start fails instead.
void checkWritable(const QString& dataPath) {
    try {
        checkReplaceable(dataPath);
    } catch (const FileSystemError& error) {
        const QString text = QStringLiteral("LocalStorage: the data file cannot be written: ") + error.message();
        if (error.osError()) throw FileSystemError(text, *error.osError());
        throw FileSystemError(text);
    }
}

}  // namespace

LocalStorage::LocalStorage(QString directory, WireJson content, bool dataFileIsGood)
    : m_directory(std::move(directory)), m_content(std::move(content)), m_dataFileIsGood(dataFileIsGood) {}

// Cancelling first keeps the timer from firing into a dead object; the pending batch is then
// written synchronously. A failed write is caught inside persistPending.
LocalStorage::~LocalStorage() {
    m_persistTimer.cancel();
    if (m_pending) persistPending();
}

std::unique_ptr<LocalStorage> LocalStorage::load(const QString& directory) {
    if (!QDir().mkpath(directory) || !QFileInfo(directory).isDir())
        throw FileSystemError(QStringLiteral("cannot create directory ") + directory);
    const QString dataPath = QDir(directory).filePath(QLatin1String(kDataFileName));
    LoadedFile data = loadFile(dataPath);
    switch (data.state) {
        // The backup is not consulted here. Passing false keeps the first write from touching a
        // backup that may exist; only a write after a successful one refreshes it.
        case FileState::absent:
            checkWritable(dataPath);
            return std::unique_ptr<LocalStorage>(new LocalStorage(directory, WireJson::object(), false));
        case FileState::good:
            checkWritable(dataPath);
            return std::unique_ptr<LocalStorage>(new LocalStorage(directory, std::move(data.content), true));
        case FileState::unreadable:
        case FileState::corrupt:
            break;
    }
    AppLog::warn(QStringLiteral("LocalStorage: data file unusable, trying the backup"), data.problem);
    const QString backupPath = QDir(directory).filePath(QLatin1String(kBackupFileName));
    LoadedFile backup = loadFile(backupPath);
    if (backup.state == FileState::good) {
        // Checked before anything is moved: if the data file cannot be written, the start fails
        // with both files still in place.
        checkWritable(dataPath);
        // The first write would replace it: kept aside for a later look.
        moveAsideAsDamaged(dataPath);
        // Passes false although the content is good: it came from the backup, which stays the only
        // good copy until a write succeeds and so must not be replaced by that write.
        return std::unique_ptr<LocalStorage>(new LocalStorage(directory, std::move(backup.content), false));
    }
    // A file that exists but cannot be read may be a passing fault; starting
    // empty would throw the settings away for good.
    if (data.state == FileState::unreadable)
        throw FileSystemError(QStringLiteral("cannot read ") + dataPath + QStringLiteral(": ") + data.problem,
                              data.osError.value_or(EIO));
    if (backup.state == FileState::unreadable)
        throw FileSystemError(
            QStringLiteral("cannot read the backup of ") + dataPath + QStringLiteral(": ") + backup.problem,
            backup.osError.value_or(EIO));
    // Reached only with a corrupt data file and a backup that is absent or corrupt: the other
    // cases have returned or thrown above.
    checkWritable(dataPath);
    // Both copies are damaged: whatever they hold is kept aside, and the
    // user hears once that the settings start over.
    moveAsideAsDamaged(dataPath);
    if (backup.state == FileState::corrupt) moveAsideAsDamaged(backupPath);
    StorageNotices::reportDataLoss(QStringLiteral("LocalStorage: data file and backup unusable, starting empty"),
                                   data.problem);
    return std::unique_ptr<LocalStorage>(new LocalStorage(directory, WireJson::object(), false));
}

QString LocalStorage::dataFilePath() const {
    return QDir(m_directory).filePath(QLatin1String(kDataFileName));
}

QString LocalStorage::backupFilePath() const {
    return QDir(m_directory).filePath(QLatin1String(kBackupFileName));
}

QString LocalStorage::valueTypeName(const WireJson& value) {
    if (value.is_string()) return QStringLiteral("text");
    if (value.is_number_integer()) return QStringLiteral("integer");
    if (value.is_number_float()) return QStringLiteral("real");
    if (value.is_boolean()) return QStringLiteral("bool");
    if (value.is_array()) return QStringLiteral("list");
    if (value.is_object()) return QStringLiteral("map");
    // write refuses null, so a stored null can only come from a loaded file; it matches no
    // expected type, and read removes it.
    return QStringLiteral("null");
}

WireJson LocalStorage::read(const QString& key, ValueType expected) {
    const auto it = m_content.find(key.toStdString());
    if (it == m_content.end()) return nullptr;
    if (hasType(*it, expected)) return *it;
    // A setting that reads as its default from now on: worth a warning.
    AppLog::warn(QStringLiteral("LocalStorage: dropping type-drifted key=") + key + QStringLiteral(" (") +
                 valueTypeName(*it) + QStringLiteral(")"));
    // Not awaited: a failure is logged by the persist itself.
    remove(key);
    return nullptr;
}

bool LocalStorage::contains(const QString& key) const {
    return m_content.contains(key.toStdString());
}

QString LocalStorage::getString(const QString& key, const QString& defaultValue) {
    const WireJson value = read(key, ValueType::text);
    return value.is_null() ? defaultValue : value.get<QString>();
}

bool LocalStorage::getBool(const QString& key, bool defaultValue) {
    const WireJson value = read(key, ValueType::boolean);
    return value.is_null() ? defaultValue : value.get<bool>();
}

// Looks in m_content directly, because read would remove a value of another type. Booleans, lists,
// maps and null give the default without reaching the conversion.
qint64 LocalStorage::getInt(const QString& key, qint64 defaultValue) {
    const auto it = m_content.find(key.toStdString());
    if (it == m_content.end() || !(it->is_number() || it->is_string())) return defaultValue;
    return jsonIntOrNull(*it).value_or(defaultValue);
}

// Not a coroutine itself: the key is used up before it returns, so the caller's reference need not
// outlive the call. Two writes to one key in the same turn leave the later value, and both tasks
// complete with the one file write.
QCoro::Task<> LocalStorage::write(const QString& key, WireJson value) {
    if (m_closed) return failClosed();
    // Null is what read returns for a missing key, so a stored null could not be told from none.
    if (value.is_null())
        return failWith(
            std::make_exception_ptr(ArgumentError("LocalStorage.write: null value for key " + key.toStdString())));
    m_content[key.toStdString()] = std::move(value);
    return awaitPersisted(schedulePersist());
}

QCoro::Task<> LocalStorage::cache(QString key, WireJson value) {
    QCoro::Task<> writing = write(key, std::move(value));
    try {
        co_await writing;
    } catch (...) {
        // Logged and reported by the persist; the copy stays in memory.
    }
}

QCoro::Task<> LocalStorage::remove(const QString& key) {
    if (m_closed) return failClosed();
    const auto it = m_content.find(key.toStdString());
    if (it == m_content.end()) {
        // Nothing changes; wait only for a write that is still due.
        if (m_pending) return awaitPersisted(m_pending);
        // With no batch pending, a set m_dirty means an earlier write failed: the key is gone from
        // memory but may still be on disk, so another write is tried instead of reporting success.
        if (!m_dirty) return completed();
    } else {
        m_content.erase(it);
    }
    return awaitPersisted(schedulePersist());
}

QCoro::Task<> LocalStorage::erase() {
    if (m_closed) return failClosed();
    m_content = WireJson::object();
    return awaitPersisted(schedulePersist());
}

void LocalStorage::close() {
    if (m_closed) return;
    m_persistTimer.cancel();
    if (m_pending) persistPending();
    m_closed = true;
}

// The first change of a turn opens the batch and starts the timer; later ones join it. Three
// writes in a row give one timer, one file write and three waiters on the same batch.
std::shared_ptr<LocalStorage::PersistBatch> LocalStorage::schedulePersist() {
    m_dirty = true;
    if (!m_pending) {
        m_pending = std::make_shared<PersistBatch>();
        m_persistTimer.startSingleShot(0ms, [this] { persistPending(); });
    }
    return m_pending;
}

// Call only with a batch pending, since it finishes that batch unconditionally. The batch is
// detached before the write, so a change made by a resumed caller opens a new batch instead of
// joining one already finished.
void LocalStorage::persistPending() {
    std::shared_ptr<PersistBatch> batch = std::exchange(m_pending, nullptr);
    std::exception_ptr failure;
    try {
        persistNow();
    } catch (...) {
        failure = std::current_exception();
        AppLog::warn(QStringLiteral("LocalStorage: persist failed"), LogError(failure));
        StorageNotices::reportWriteFailure(failure);
    }
    batch->finish(failure);
}

void LocalStorage::persistNow() {
    const QByteArray bytes = toWireBytes(m_content);
    writeFileAtomically(dataFilePath(), bytes, kDataFileMode, [this] { refreshBackup(); });
    // Reached only when the write did not throw. After a failure m_dirty stays set, and the whole
    // content goes out again with the next persist.
    m_dataFileIsGood = true;
    m_dirty = false;
}

// Makes the data file about to be replaced the backup: a hard link under a
// temporary name renamed over the old backup, so the backup too is always
// whole. A data file this store did not load or write itself is never taken.
void LocalStorage::refreshBackup() {
    if (!m_dataFileIsGood || !QFileInfo::exists(dataFilePath())) return;
    // Both link and copy refuse an existing target, so a staged file left by an interrupted run
    // has to be removed first.
    const QString stagedPath = atomicTemporaryPath(backupFilePath());
    const QByteArray staged = QFile::encodeName(stagedPath);
    ::unlink(staged.constData());
    bool linked = ::link(QFile::encodeName(dataFilePath()).constData(), staged.constData()) == 0;
    // Some file systems have no hard links.
    if (!linked) linked = QFile::copy(dataFilePath(), stagedPath);
    // A backup that cannot be refreshed does not stop the data write: this returns without
    // throwing, and the old backup stays.
    if (!linked) {
        AppLog::warn(QStringLiteral("LocalStorage: backup not refreshed"),
                     QStringLiteral("cannot stage ") + stagedPath);
        return;
    }
    if (::rename(staged.constData(), QFile::encodeName(backupFilePath()).constData()) != 0) {
        // Taken before unlink, which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(staged.constData());
        AppLog::warn(QStringLiteral("LocalStorage: backup not refreshed"), reason);
    }
}

QCoro::Task<std::unique_ptr<LocalStorage>> openLocalStorage() {
    const QString directory = AppPaths::applicationSupportDirectory();
    if (directory.isEmpty()) throw StateError("LocalStorage: no application-support directory");
    co_return LocalStorage::load(directory);
}

#include "moc_local_storage.cpp"
