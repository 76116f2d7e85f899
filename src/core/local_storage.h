#pragma once

#include "core/timer_service.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

// The client's one store of settings, caches and small per-user flags: text
// keys to JSON values (text, integer, real, bool, list, map). The whole
// content lives in memory; reads never wait. Every change is applied in
// memory at once and then the whole content is written to the data file in
// the application-support directory, one write at a time and in the order
// of the changes; changes made in one turn of the event loop share a write.
// The write goes through an atomic replace, and the file being replaced is
// kept as the backup, which a start uses when the data file is unreadable.
// UI thread only.
class LocalStorage : public QObject {
    Q_OBJECT

public:
    // The data file and its backup, both in the application-support directory.
    static constexpr char kDataFileName[] = "local_storage.json";
    static constexpr char kBackupFileName[] = "local_storage.json.bak";

    enum class ValueType { text, integer, real, boolean, list, map };

    // Loads the store from `directory` (created when missing). An absent data
    // file is an empty store; a data file that cannot be parsed gives way to the
    // backup, and with neither usable the store starts empty (the user is told
    // once). A damaged file the store no longer uses is moved aside as
    // "<name>.damaged-<epoch ms>". Throws FileSystemError when the directory
    // cannot be made, a file that exists cannot be read at all, or the data
    // file cannot be written.
    static std::unique_ptr<LocalStorage> load(const QString& directory);

    // Writes whatever change is still pending before going away.
    ~LocalStorage() override;

    // The value when it has the expected type; null when there is none. A
    // value of another type (left by an older build) is removed and reads as null.
    WireJson read(const QString& key, ValueType expected);
    // Whether anything is stored under the key, whatever its type.
    bool contains(const QString& key) const;
    QString getString(const QString& key, const QString& defaultValue = {});
    bool getBool(const QString& key, bool defaultValue = false);
    // Lenient: an integer as is, a real number without its fraction (toward
    // zero), a text parsed as a decimal integer; anything else gives the
    // default. Never removes a value.
    qint64 getInt(const QString& key, qint64 defaultValue = 0);

    // Change the content at once and complete when the change is on disk;
    // fail with the write's error when it could not be persisted (the change
    // stays in memory and goes out with the next write). A persist failure is
    // also logged, so a caller that does not wait loses nothing but the wait.
    // A null value is rejected with ArgumentError.
    QCoro::Task<> write(const QString& key, WireJson value);
    // A write whose task never fails: for a copy of data that arrived (a
    // cache), whose loss costs no more than a fetch. A failure is logged and
    // reported by the store; the value stays in memory.
    QCoro::Task<> cache(QString key, WireJson value);
    QCoro::Task<> remove(const QString& key);
    // Removes every key and persists the empty content; the store stays usable.
    QCoro::Task<> erase();

    // Ends the store's use before it goes away (a start that failed): a
    // pending change is written now; from then on changes fail with
    // StateError and nothing is written again, so a store left over from
    // that start can never write its content over a later reset.
    void close();
    bool isClosed() const { return m_closed; }

    QString directory() const { return m_directory; }
    QString dataFilePath() const;
    QString backupFilePath() const;

    // "text", "integer", "real", "bool", "list" or "map", as the drift line names it.
    static QString valueTypeName(const WireJson& value);

    // The changes waiting for one write and the callers waiting for them.
    struct PersistBatch;

private:
    LocalStorage(QString directory, WireJson content, bool dataFileIsGood);

    std::shared_ptr<PersistBatch> schedulePersist();
    void persistPending();
    void persistNow();
    void refreshBackup();

    QString m_directory;
    WireJson m_content;
    // True when the data file on disk holds content this store loaded or wrote
    // itself; only such a file may become the backup.
    bool m_dataFileIsGood = false;
    // True while memory holds a change the data file does not have yet.
    bool m_dirty = false;
    bool m_closed = false;
    std::shared_ptr<PersistBatch> m_pending;
    ScopedTimer m_persistTimer;
};

// Opens the store in the application-support directory. Throws StateError
// when the platform gives no such directory, FileSystemError when it cannot
// be used.
QCoro::Task<std::unique_ptr<LocalStorage>> openLocalStorage();
