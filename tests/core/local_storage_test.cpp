/*
 * Tests a typed key-value store against real files in a temporary support directory. A write or
 * removal changes memory at once and reaches the data file on a later turn of the event loop, so
 * tests either run the returned task to its end or pump events before looking at the disk.
 * dataFile() reads the file without going through the store, which lets a test compare the two.
 * Tests that need to choose the moment of persisting install fake time and advance it by zero. The
 * rest covers reopening, falling back to the backup, failed opens and closing.
 */
#include "core/local_storage.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <functional>

using namespace std::chrono_literals;
using ValueType = LocalStorage::ValueType;

namespace {

class LocalStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_support.isValid()); }

    // Runs the open to its end, and a failed open throws from here.
    std::unique_ptr<LocalStorage> open() { return runTask(openLocalStorage()); }

    // The data file as a JSON object read straight from disk (null when absent or damaged).
    WireJson dataFile() const {
        const QByteArray bytes = m_support.readFile(QLatin1String(LocalStorage::kDataFileName));
        return tryParseWire(bytes).value_or(WireJson());
    }

    ScopedSupportDir m_support;
};

// The type a value is read back as without drifting.
ValueType ownType(const WireJson& value) {
    // The JSON kinds tested here do not overlap: 5 is an integer and 5.0 a real, even though the
    // values are equal.
    if (value.is_string()) return ValueType::text;
    if (value.is_number_integer()) return ValueType::integer;
    if (value.is_number_float()) return ValueType::real;
    if (value.is_boolean()) return ValueType::boolean;
    if (value.is_array()) return ValueType::list;
    return ValueType::map;
}

struct ReadCase {
    const char* label;
    WireJson stored;
    std::function<WireJson(LocalStorage&)> read;
    WireJson expected;
    // Whether the stored value is still there after the read, both in memory and in the file.
    bool kept;
};

TEST_F(LocalStorageTest, TypedAndLenientReadsFollowTheDriftRules) {
    const QString key = QStringLiteral("vpn.per_app.mode");
    const auto asString = [key](LocalStorage& s) { return WireJson(s.getString(key)); };
    const auto asStringOr = [key](LocalStorage& s) { return WireJson(s.getString(key, QStringLiteral("system"))); };
    const auto asInt = [key](LocalStorage& s) { return WireJson(s.getInt(key, -1)); };
    const auto asBool = [key](LocalStorage& s) { return WireJson(s.getBool(key)); };
    // Builds a reader for the plain read(), which has no default and answers null when the stored
    // kind differs.
    const auto typed = [key](ValueType type) { return [key, type](LocalStorage& s) { return s.read(key, type); }; };
    // Strict reads drop a value of another kind and give the default or null. getInt() keeps
    // whatever is stored: it cuts 4.9 to 4 and -4.9 to -4, parses the text "42", and gives the
    // default -1 for the text "4.5", booleans and lists.
    const std::vector<ReadCase> cases = {
        {"integer read as text", 5, asString, "", false},
        {"integer read leniently", 5, asInt, 5, true},
        {"text 42 read leniently", "42", asInt, 42, true},
        {"text 4.5 read leniently", "4.5", asInt, -1, true},
        {"text abc read leniently", "abc", asInt, -1, true},
        {"real 4.9 read leniently", 4.9, asInt, 4, true},
        {"real -4.9 read leniently", -4.9, asInt, -4, true},
        {"bool read leniently", true, asInt, -1, true},
        {"list read leniently", WireJson::array({1}), asInt, -1, true},
        {"text true read as bool", "true", asBool, false, false},
        {"bool read as bool", true, asBool, true, true},
        {"map read as text with a default", WireJson{{"a", 1}}, asStringOr, "system", false},
        {"real 5.0 read as integer", 5.0, typed(ValueType::integer), nullptr, false},
        {"integer read as real", 5, typed(ValueType::real), nullptr, false},
        {"map read as map", WireJson{{"b", 1}, {"a", 2}}, typed(ValueType::map), WireJson{{"b", 1}, {"a", 2}}, true},
        {"list read as list", WireJson::array({"x", 2}), typed(ValueType::list), WireJson::array({"x", 2}), true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<LocalStorage> storage = open();
        runTask(storage->write(key, c.stored));
        const WireJson result = c.read(*storage);
        EXPECT_EQ(result, c.expected);
        // Numbers of different kinds can compare equal, as 4 and 4.0 do, so the kind is checked
        // separately.
        EXPECT_EQ(result.type(), c.expected.type());
        // The drop is not awaited by the read; it still reaches the file.
        pumpEvents();
        // Reading with the value's own type keeps this check from causing a drop itself.
        EXPECT_EQ(!storage->read(key, ownType(c.stored)).is_null(), c.kept);
        EXPECT_EQ(dataFile().contains(key.toStdString()), c.kept);
        // The cases share one key and one directory, so each has to leave the store empty for the
        // next.
        runTask(storage->erase());
    }
}

TEST_F(LocalStorageTest, MissingKeysGiveTheNamedDefaults) {
    std::unique_ptr<LocalStorage> storage = open();
    EXPECT_EQ(storage->getString(QStringLiteral("locale"), QStringLiteral("system")), "system");
    EXPECT_EQ(storage->getString(QStringLiteral("locale")), "");
    EXPECT_TRUE(storage->getBool(QStringLiteral("onboarding_done"), true));
    EXPECT_EQ(storage->getInt(QStringLiteral("cursor"), 12), 12);
    // read() takes no default, so a missing key shows as null.
    EXPECT_TRUE(storage->read(QStringLiteral("cursor"), ValueType::map).is_null());
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName))) << "reads never write";
}

TEST_F(LocalStorageTest, ReadsSeeAChangeBeforeItIsPersisted) {
    std::unique_ptr<LocalStorage> storage = open();
    // The probe starts the write without running the event loop, which leaves the gap between
    // memory and file open for the checks below.
    TaskProbe<void> written(storage->write(QStringLiteral("selected_server_id"), 42));
    EXPECT_EQ(storage->getInt(QStringLiteral("selected_server_id")), 42);
    EXPECT_FALSE(written.isDone());
    EXPECT_TRUE(dataFile().is_null()) << "the file is written on a later turn";

    // The removal arrives before the first persist has run. Both tasks therefore succeed on a file
    // that never needs to hold the key.
    TaskProbe<void> removed(storage->remove(QStringLiteral("selected_server_id")));
    EXPECT_EQ(storage->getInt(QStringLiteral("selected_server_id"), -1), -1);
    removed.waitUntilDone();
    ASSERT_TRUE(written.isDone() && removed.isDone());
    EXPECT_NO_THROW(written.result());
    // The file exists and holds an empty object; a missing file would read as null and fail here.
    EXPECT_EQ(dataFile(), WireJson::object());
}

TEST_F(LocalStorageTest, ValuesKeepTheirKindAndOrderAcrossAReopen) {
    // The keys are deliberately out of alphabetical order, so a store that sorts them is caught.
    // The 2.0 inside the list checks that a whole-valued real does not turn into an integer.
    const WireJson map = {{"zeta", 1}, {"alpha", WireJson::array({1, 2.0, "x"})}, {"mid", {{"n", nullptr}}}};
    {
        // The inner scope destroys this store before the file is opened again, so the values below
        // come from disk.
        std::unique_ptr<LocalStorage> storage = open();
        runTask(storage->write(QStringLiteral("order_checkout_cache"), map));
        runTask(storage->write(QStringLiteral("int"), 5));
        runTask(storage->write(QStringLiteral("real"), 5.0));
        runTask(storage->write(QStringLiteral("fraction"), 4.25));
        runTask(storage->write(QStringLiteral("list"), WireJson::array({true, "a"})));
        runTask(storage->write(QStringLiteral("text"), QStringLiteral("語")));
    }
    std::unique_ptr<LocalStorage> reopened = open();
    const WireJson readBack = reopened->read(QStringLiteral("order_checkout_cache"), ValueType::map);
    ASSERT_TRUE(readBack.is_object());
    // Comparing the serialized bytes covers member order and the way numbers are written.
    EXPECT_EQ(toWireBytes(readBack), toWireBytes(map)) << "members in their written order";
    EXPECT_TRUE(readBack["alpha"][1].is_number_float());
    const WireJson integer = reopened->read(QStringLiteral("int"), ValueType::integer);
    EXPECT_TRUE(integer.is_number_integer());
    EXPECT_EQ(integer, 5);
    // Had 5.0 come back as an integer, this read would give null, because an integer is not
    // accepted as a real.
    const WireJson real = reopened->read(QStringLiteral("real"), ValueType::real);
    EXPECT_TRUE(real.is_number_float());
    EXPECT_EQ(real.get<double>(), 5.0);
    EXPECT_EQ(reopened->read(QStringLiteral("fraction"), ValueType::real).get<double>(), 4.25);
    EXPECT_EQ(reopened->read(QStringLiteral("list"), ValueType::list), WireJson::array({true, "a"}));
    EXPECT_EQ(reopened->getString(QStringLiteral("text")), QStringLiteral("語"));
}

TEST_F(LocalStorageTest, WritesNobodyAwaitsPersistInOrder) {
    {
        std::unique_ptr<LocalStorage> storage = open();
        // The returned tasks are dropped, yet the writes must still happen. The values run from 0
        // to 9, so a file ending in anything but 9 means they were lost or reordered.
        for (int i = 0; i < 10; ++i) storage->write(QStringLiteral("cursor"), i);
        pumpEvents();
        EXPECT_EQ(dataFile()["cursor"], 9);
        storage->write(QStringLiteral("cursor"), 10);
        storage->write(QStringLiteral("other"), true);
        // Going away with a change still due writes it.
    }
    EXPECT_EQ(dataFile()["cursor"], 10);
    EXPECT_EQ(dataFile()["other"], true);
}

TEST_F(LocalStorageTest, AFailedPersistFailsItsCallersAndIsLogged) {
    // With fake time, nothing is persisted until the clock is advanced, so the three changes below
    // are all pending together.
    ScopedFakeTime time;
    LogCapture log(*time);
    std::unique_ptr<LocalStorage> storage = open();
    // A directory where the temporary file goes makes the write fail.
    ASSERT_TRUE(QDir().mkpath(atomicTemporaryPath(storage->dataFilePath()) + "/blocked"));

    TaskProbe<void> first(storage->write(QStringLiteral("locale"), QStringLiteral("en_US")));
    // This key was never stored, but its removal still waits for the shared persist and fails with
    // it.
    TaskProbe<void> second(storage->remove(QStringLiteral("theme_mode")));
    storage->write(QStringLiteral("unawaited"), 1);
    time->advance(0ms);
    ASSERT_TRUE(first.hasFailed());
    ASSERT_TRUE(second.hasFailed());
    EXPECT_THROW(first.result(), FileSystemError);
    // Three changes, one persist, one warning: the failure is logged per attempt at the file and
    // not per caller.
    EXPECT_EQ(log.lines().filter(QStringLiteral("[W] LocalStorage: persist failed |")).size(), 1);
    EXPECT_EQ(storage->getString(QStringLiteral("locale")), "en_US") << "memory keeps the change";

    ASSERT_TRUE(QDir(atomicTemporaryPath(storage->dataFilePath())).removeRecursively());
    // Removing an absent key is enough to trigger a persist. The whole content is written, so the
    // changes that failed earlier reach the disk with it.
    TaskProbe<void> third(storage->remove(QStringLiteral("not-there")));
    time->advance(0ms);
    ASSERT_TRUE(third.isDone());
    EXPECT_NO_THROW(third.result());
    EXPECT_EQ(dataFile()["locale"], "en_US") << "the next write carries the earlier change";
    EXPECT_EQ(dataFile()["unawaited"], 1);
}

TEST_F(LocalStorageTest, NullValuesAreRejected) {
    std::unique_ptr<LocalStorage> storage = open();
    // Null is what read() gives for a missing key, so a stored null could not be told apart from
    // no value.
    EXPECT_THROW(runTask(storage->write(QStringLiteral("k"), nullptr)), ArgumentError);
}

TEST_F(LocalStorageTest, AnUnusableDataFileGivesWayToTheBackup) {
    ScopedFakeTime time;
    LogCapture log(*time);
    // Runs one change under fake time: advancing by zero lets the persist happen, and result()
    // passes on its failure.
    const auto settle = [&](QCoro::Task<> task) {
        TaskProbe<void> probe(std::move(task));
        time->advance(0ms);
        probe.result();
    };
    {
        std::unique_ptr<LocalStorage> storage = open();
        // There is no earlier data file to set aside, so no backup appears. The second write
        // replaces the file holding round 1, which then becomes the backup.
        settle(storage->write(QStringLiteral("round"), 1));
        EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kBackupFileName)));
        settle(storage->write(QStringLiteral("round"), 2));
    }
    const QByteArray backup = m_support.readFile(QLatin1String(LocalStorage::kBackupFileName));
    EXPECT_EQ(tryParseWire(backup).value_or(WireJson())["round"], 1) << "the replaced file is the backup";

    // Valid JSON cut off in the middle, as an interrupted write might leave it.
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kDataFileName), "{\"round\": 2, \"tor"));
    {
        std::unique_ptr<LocalStorage> storage = open();
        EXPECT_EQ(storage->getInt(QStringLiteral("round")), 1);
        EXPECT_EQ(log.lines().filter(QStringLiteral("[W] LocalStorage: data file unusable, trying the backup")).size(),
                  1);
        // The file being replaced here is the damaged one. Moving it aside as usual would
        // overwrite the only good copy, so the backup must keep its exact bytes.
        settle(storage->write(QStringLiteral("round"), 3));
    }
    EXPECT_EQ(dataFile()["round"], 3);
    EXPECT_EQ(m_support.readFile(QLatin1String(LocalStorage::kBackupFileName)), backup)
        << "a damaged data file never becomes the backup";

    // Both damaged: an empty store, with an error line.
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kDataFileName), "garbage"));
    // This parses as JSON but is not an object, so it counts as unusable just like the garbage
    // above.
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kBackupFileName), "[1,2]"));
    std::unique_ptr<LocalStorage> empty = open();
    EXPECT_EQ(empty->getInt(QStringLiteral("round"), -1), -1);
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("[E] LocalStorage: data file and backup unusable, starting empty")).size(),
        1);
}

TEST_F(LocalStorageTest, ADataFileThatCannotBeReadFailsTheOpen) {
    // Unreadable is not damaged: the content may come back, so nothing is thrown away.
    ASSERT_TRUE(QDir().mkpath(m_support.filePath(QLatin1String(LocalStorage::kDataFileName))));
    // The directory made above stands at the data file's path. The open has to throw here, since
    // starting empty would lead to later writes replacing content that may still exist.
    EXPECT_THROW(open(), FileSystemError);
}

TEST_F(LocalStorageTest, AGoodBackupDoesNotHideADataFileThatCannotBeWritten) {
    // A folder in the data file's place: the backup reads well, but no write
    // could ever replace the data file, so the open fails.
    const QString dataPath = m_support.filePath(QLatin1String(LocalStorage::kDataFileName));
    ASSERT_TRUE(QDir().mkpath(dataPath));
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kBackupFileName), "{\"kept\":true}"));
    // A try block is used because the message and the system error code are checked as well as the
    // type.
    try {
        open();
        ADD_FAILURE() << "the open succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_TRUE(
            error.message().startsWith("LocalStorage: the data file cannot be written: cannot replace " + dataPath))
            << error.message().toStdString();
        // EISDIR is the system's code for finding a directory where a file was needed.
        EXPECT_EQ(error.osError(), EISDIR);
    }

    // A damaged data file in its place can be replaced: the backup serves.
    ASSERT_TRUE(QDir(dataPath).removeRecursively());
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kDataFileName), "{not json"));
    std::unique_ptr<LocalStorage> storage = open();
    EXPECT_TRUE(storage->getBool(QStringLiteral("kept")));
    runTask(storage->write(QStringLiteral("k"), "v"));
    EXPECT_EQ(dataFile()["k"], "v");
    // This value came from the backup and is carried into the new data file by the first write.
    EXPECT_EQ(dataFile()["kept"], true);
}

TEST_F(LocalStorageTest, OpeningFailsWhenTheSupportDirectoryCannotBeUsed) {
    ASSERT_TRUE(m_support.writeFile(QStringLiteral("plain-file"), "x"));
    // A regular file cannot serve as the support directory, so the open throws. The nested path
    // below does not exist yet and is created by the open.
    AppPaths::setApplicationSupportDirectory(m_support.filePath(QStringLiteral("plain-file")));
    EXPECT_THROW(open(), FileSystemError);
    AppPaths::setApplicationSupportDirectory(m_support.filePath(QStringLiteral("new/nested")));
    EXPECT_NO_THROW(open());
    EXPECT_TRUE(QFileInfo(m_support.filePath(QStringLiteral("new/nested"))).isDir());
}

TEST_F(LocalStorageTest, ATemporaryFileLeftByADeadWriterIsReplaced) {
    std::unique_ptr<LocalStorage> storage = open();
    // The leftover sits at the path the next write uses for its own temporary file, so it must not
    // block that write, nor remain afterwards.
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kDataFileName) + QStringLiteral(".tmp"), "half"));
    runTask(storage->write(QStringLiteral("k"), "v"));
    EXPECT_EQ(dataFile()["k"], "v");
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName) + QStringLiteral(".tmp")));
}

}  // namespace

TEST_F(LocalStorageTest, AClosedStoreWritesWhatWasPendingAndThenNothing) {
    ScopedFakeTime time;
    TaskProbe<std::unique_ptr<LocalStorage>> opened(openLocalStorage());
    // The result is taken without advancing the clock, so the open has to finish without waiting
    // for a later turn.
    std::unique_ptr<LocalStorage> storage = opened.result();
    TaskProbe<void> pending(storage->write(QStringLiteral("locale"), QStringLiteral("en_US")));
    // Closing writes the pending change before it returns: the probe is done although fake time
    // has not moved.
    storage->close();
    EXPECT_TRUE(pending.isDone());
    EXPECT_FALSE(pending.hasFailed());
    EXPECT_EQ(dataFile(), WireJson({{"locale", "en_US"}}));

    // What a store left over from a failed start must not do after a reset.
    ASSERT_TRUE(QFile::remove(m_support.filePath(QLatin1String(LocalStorage::kDataFileName))));
    // Each change is wrapped in a function so that it starts in its own pass of the loop and not
    // when the list is built.
    for (auto change : std::initializer_list<std::function<QCoro::Task<>()>>{
             [&] { return storage->write(QStringLiteral("theme_mode"), QStringLiteral("dark")); },
             [&] { return storage->remove(QStringLiteral("locale")); }, [&] { return storage->erase(); }}) {
        TaskProbe<void> refused(change());
        time->advance(0ms);
        ASSERT_TRUE(refused.hasFailed());
        EXPECT_THROW(refused.result(), StateError);
    }
    // Destroying a store normally writes what is still due. After close() it must write nothing,
    // even when the event loop gets another turn.
    storage.reset();
    time->advance(0ms);
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
}
