/*
 * Mirrors one JSON file in memory. Opening reads the file into a JSON object, or starts with an
 * empty one, and the getters look only at that object. Each change is made on a new object and
 * handed to commit, which writes the file first and takes the object over only after the write
 * succeeded. A failed write therefore leaves memory as it was.
 */
#include "core/preferences_store.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/storage_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <cerrno>

namespace {

// Holds encrypted secrets: readable by the owner only.
constexpr mode_t kFileMode = 0600;

// The pointer is created empty on the first call and lives until the program ends.
std::shared_ptr<PreferencesStore>& sharedStore() {
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

}  // namespace

PreferencesStore::PreferencesStore(QString path, WireJson content)
    : m_path(std::move(path)), m_content(std::move(content)) {}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open() {
    const QString directory = AppPaths::applicationSupportDirectory();
    if (directory.isEmpty()) throw StateError("preferences: no application-support directory");
    const QString path = QDir(directory).filePath(QLatin1String(kFileName));
    // A reference, so that the assignment below reaches the static itself. If load throws, nothing
    // is assigned and the next call loads again.
    std::shared_ptr<PreferencesStore>& shared = sharedStore();
    // Tests move the support directory; a store of another directory is not this one.
    if (!shared || shared->path() != path) shared = load(path);
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    std::shared_ptr<PreferencesStore> store = shared;
    co_return store;
}

std::shared_ptr<PreferencesStore> PreferencesStore::load(const QString& path) {
    QFile file(path);
    // A missing file is not an error: the store starts empty and no file is created before the
    // first change. The constructor is private, which is why std::make_shared cannot be used here.
    if (!file.exists()) return std::shared_ptr<PreferencesStore>(new PreferencesStore(path, WireJson::object()));
    if (QFileInfo(path).isDir())
        throw FileSystemError(QStringLiteral("cannot read ") + path + QStringLiteral(": a folder stands in its place"),
                              EISDIR);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading breaks off. Without this check a partial
    // read could pass for damaged content and the file would be moved aside.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    std::optional<WireJson> parsed = tryParseWire(bytes);
    // Valid JSON that is not an object, such as an array or a number, counts as damaged too,
    // because every lookup goes by key.
    if (!parsed || !parsed->is_object()) {
        // The file holds the device identity, the session and the saved
        // credentials: keep its bytes for a later look before the first
        // write replaces them. Starting empty over the file would lose it
        // for good, so a file that cannot be moved fails the load.
        moveAsideAsDamaged(path, kFileMode);
        StorageNotices::reportDataLoss(QStringLiteral("preferences: damaged file, starting empty"), path);
        parsed = WireJson::object();
    }
    return std::shared_ptr<PreferencesStore>(new PreferencesStore(path, std::move(*parsed)));
}

bool PreferencesStore::contains(const QString& key) const {
    return m_content.contains(key.toStdString());
}

QStringList PreferencesStore::keys() const {
    QStringList result;
    for (const auto& item : m_content.items()) result.append(QString::fromStdString(item.key()));
    return result;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
    const auto it = m_content.find(key.toStdString());
    // An entry of another type reads as absent, just like a missing key: a stored 5 gives no text.
    if (it == m_content.end() || !it->is_string()) return std::nullopt;
    return it->get<QString>();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    const auto it = m_content.find(key.toStdString());
    // Numbers with a fraction part are not converted: 5 is returned, 5.5 gives nullopt.
    if (it == m_content.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    const auto it = m_content.find(key.toStdString());
    if (it == m_content.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

void PreferencesStore::setString(const QString& key, const QString& value) {
    // The entry is replaced whatever type it had before, and setting an equal value still writes
    // the file.
    WireJson next = m_content;
    next[key.toStdString()] = value;
    commit(std::move(next));
}

void PreferencesStore::setInt(const QString& key, qint64 value) {
    WireJson next = m_content;
    next[key.toStdString()] = value;
    commit(std::move(next));
}

void PreferencesStore::setBool(const QString& key, bool value) {
    WireJson next = m_content;
    next[key.toStdString()] = value;
    commit(std::move(next));
}

void PreferencesStore::remove(const QString& key) {
    // An absent key ends here, so it costs no file write.
    if (!contains(key)) return;
    WireJson next = m_content;
    next.erase(key.toStdString());
    commit(std::move(next));
}

void PreferencesStore::removeWhere(const std::function<bool(const QString&)>& predicate) {
    // The entries to keep are collected in a new object, which avoids erasing from m_content while
    // iterating over it. If the predicate accepts no key, the new object is dropped and nothing is
    // written.
    WireJson next = WireJson::object();
    bool changed = false;
    for (const auto& item : m_content.items()) {
        if (predicate(QString::fromStdString(item.key())))
            changed = true;
        else
            next[item.key()] = item.value();
    }
    if (changed) commit(std::move(next));
}

void PreferencesStore::commit(WireJson next) {
    const QString directory = QFileInfo(m_path).absolutePath();
    // mkpath also succeeds when the directory exists already.
    if (!QDir().mkpath(directory)) throw FileSystemError(QStringLiteral("cannot create directory ") + directory);
    try {
        writeFileAtomically(m_path, toWireBytes(next), kFileMode);
    } catch (...) {
        // Reported and then thrown on, so the caller still learns that the change was not kept.
        StorageNotices::reportWriteFailure(std::current_exception());
        throw;
    }
    // Must stay after the write: taken over earlier, a failed write would leave a value in memory
    // that the file lacks.
    m_content = std::move(next);
}
