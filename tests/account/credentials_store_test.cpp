/*
 * Checks how CredentialsStore loads, orders, limits and saves the remembered sign-in pairs, and
 * how it takes over a pair left in the older preferences store. Most tests put a blob or legacy
 * entries in place, drive load() or remember() to its end, and then compare the list in memory
 * with the stored text. Three stores are involved: the secure store holds the blob, the
 * preferences store holds the legacy pair, and the plain storage holds the migration flag and the
 * last email. A second CredentialsStore over the same stores stands for the next start of the app.
 */
#include "account/credentials_store.h"
#include "core/preferences_store.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

namespace {

const char* const kBlob = SecureStore::kSavedCredentials;

// Builds the compact text the store itself writes, email first and without spaces, because some
// tests compare the stored blob character by character. Nothing is escaped, so a quote or
// backslash in an argument would break the JSON.
QString pair(const char* email, const char* password) {
    return QStringLiteral(R"({"email":"%1","password":"%2"})").arg(QLatin1String(email), QLatin1String(password));
}

QList<SavedCredentials> pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    QList<SavedCredentials> result;
    for (const auto& [email, password] : list) result.append(SavedCredentials{email, password});
    return result;
}

class CredentialsStoreTest : public ::testing::Test {
protected:
    // Opens the store anew at each call; the tests count on a value set through one result being
    // seen through the next.
    std::shared_ptr<PreferencesStore> preferences() { return m_env.drive(PreferencesStore::open()); }
    void setLegacy(const QString& email, const QString& password) {
        preferences()->setString(CredentialsStore::kLegacyEmailKey, email);
        preferences()->setString(CredentialsStore::kLegacyPasswordKey, password);
    }
    bool migratedFlag() { return m_env.storage->getBool(CredentialsStore::kLegacyMigratedKey); }

    // Must stay above m_store: members are built in this order, and m_store's initializer
    // dereferences two members of m_env.
    StoreFixture m_env;
    CredentialsStore m_store{*m_env.secureStore, *m_env.storage};
};

TEST_F(CredentialsStoreTest, LoadKeepsTheFirstThreeValidPairsInOrder) {
    struct Case {
        const char* name;
        QString blob;
        QList<SavedCredentials> expected;
    };
    // The limit of three counts valid pairs, not elements. In the second case the empty email and
    // the numeric password are skipped, c, d and e fill the three places, and f is left out;
    // cutting to three before checking would leave only c.
    const Case cases[] = {
        {"five valid",
         "[" +
             QStringList{pair("a@x.example", "1"), pair("b@x.example", "2"), pair("c@x.example", "3"),
                         pair("d@x.example", "4"), pair("e@x.example", "5")}
                 .join(',') +
             "]",
         pairs({{"a@x.example", "1"}, {"b@x.example", "2"}, {"c@x.example", "3"}})},
        {"two invalid first",
         "[" +
             QStringList{R"({"email":"","password":"p"})", R"({"email":"x@x.example","password":7})",
                         pair("c@x.example", "3"), pair("d@x.example", "4"), pair("e@x.example", "5"),
                         pair("f@x.example", "6")}
                 .join(',') +
             "]",
         pairs({{"c@x.example", "3"}, {"d@x.example", "4"}, {"e@x.example", "5"}})},
        {"other elements", R"([1,"a",null,{"email":"g@x.example"},)" + pair("h@x.example", "8") + "]",
         pairs({{"h@x.example", "8"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_env.store(kBlob, c.blob);
        // A new store for each case, so no pair of the case before can remain in the list.
        CredentialsStore store(*m_env.secureStore, *m_env.storage);
        m_env.drive(store.load());
        EXPECT_EQ(store.credentials(), c.expected);
        // Loading does not write the shortened list back: with five pairs stored, three are loaded
        // and five stay in the blob.
        EXPECT_EQ(m_env.stored(kBlob), c.blob) << "a good blob is kept as it is";
    }
}

TEST_F(CredentialsStoreTest, AnEmptyListIsABlobAndStartsNoMigration) {
    // The legacy pair is there to be moved, so only the presence of the "[]" blob keeps the
    // migration from running.
    setLegacy("old@x.example", "old secret");
    m_env.store(kBlob, "[]");
    m_env.drive(m_store.load());
    EXPECT_TRUE(m_store.credentials().isEmpty());
    EXPECT_FALSE(migratedFlag());
    EXPECT_EQ(preferences()->getString(CredentialsStore::kLegacyEmailKey), "old@x.example");
}

TEST_F(CredentialsStoreTest, ABlobThatIsNoJsonListIsDropped) {
    // The text ends inside the password string, so parsing fails close to the secret; that makes
    // "hunter2" a good probe for a log line that quotes its input.
    m_env.store(kBlob, R"([{"email":"a@x.example","password":"hunter2)");
    m_env.drive(m_store.load());
    EXPECT_TRUE(m_store.credentials().isEmpty());
    EXPECT_EQ(m_env.stored(kBlob), std::nullopt);
    const QStringList corrupt = m_env.log.lines().filter("CredentialsStore.load: corrupt blob, dropping");
    ASSERT_EQ(corrupt.size(), 1);
    EXPECT_TRUE(corrupt.first().startsWith("[E]"));
    EXPECT_FALSE(corrupt.first().contains("hunter2")) << "the parser's quote of the blob stays out of the log";

    m_env.store(kBlob, R"({"email":"a@x.example","password":"p"})");
    m_env.drive(m_store.load());
    EXPECT_EQ(m_env.stored(kBlob), std::nullopt);
    // The log still holds the line from the first half, so a count of one means the second load
    // added none.
    EXPECT_EQ(m_env.log.lines().filter("CredentialsStore").size(), 1) << "a JSON value that is no list logs nothing";
    EXPECT_FALSE(migratedFlag()) << "and starts no migration";
}

TEST_F(CredentialsStoreTest, AStalledStoreKeepsTheBlob) {
    const QString blob = "[" + pair("a@x.example", "1") + "]";
    m_env.store(kBlob, blob);
    // A read that fails is not a corrupt blob: the list stays empty and an error is logged, but
    // nothing may be deleted, since the pairs are still good.
    std::unique_ptr<SecureStore> stalling = m_env.stallingStore();
    CredentialsStore store(*stalling, *m_env.storage);
    m_env.drive(store.load());
    EXPECT_TRUE(store.credentials().isEmpty());
    const QStringList failed = m_env.log.lines().filter("CredentialsStore.load failed");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().startsWith("[E]"));
    m_env.endStall();
    // The same store object loads again, and it can find the pair only because the failed load
    // left the blob in place.
    m_env.drive(store.load());
    EXPECT_EQ(store.credentials(), pairs({{"a@x.example", "1"}}));
}

TEST_F(CredentialsStoreTest, RememberPutsThePairFirstAndKeepsThree) {
    for (const char* email : {"a@x.example", "b@x.example", "c@x.example"}) m_env.drive(m_store.remember(email, "p"));
    // After the loop the order is c, b, a. Remembering b again replaces its password and moves it
    // to the front without a duplicate, giving b, c, a.
    m_env.drive(m_store.remember("b@x.example", "new"));
    EXPECT_EQ(m_store.credentials(), pairs({{"b@x.example", "new"}, {"c@x.example", "p"}, {"a@x.example", "p"}}));
    // B is a fourth entry, so the oldest one, a, drops off the end.
    m_env.drive(m_store.remember("B@x.example", "other"));
    EXPECT_EQ(m_store.credentials(), pairs({{"B@x.example", "other"}, {"b@x.example", "new"}, {"c@x.example", "p"}}))
        << "another letter case is another entry";
    // The leading space is kept and makes this a new entry as well, so c drops out and the order
    // is " b", "B", "b".
    m_env.drive(m_store.remember(" b@x.example", "spaced"));
    EXPECT_EQ(m_store.credentials().size(), 3);
    EXPECT_EQ(m_store.credentials().first().email, " b@x.example");
    EXPECT_EQ(m_store.mostRecent(), m_store.credentials().first());
    const QStringList saved{pair(" b@x.example", "spaced"), pair("B@x.example", "other"), pair("b@x.example", "new")};
    EXPECT_EQ(m_env.stored(kBlob), "[" + saved.join(',') + "]");

    CredentialsStore reloaded(*m_env.secureStore, *m_env.storage);
    m_env.drive(reloaded.load());
    EXPECT_EQ(reloaded.credentials(), m_store.credentials());
}

TEST_F(CredentialsStoreTest, RememberingWithAnEmptyTextSavesNoPairButTheLastEmail) {
    // With an empty password the pair is not saved and no blob is created, yet last_email is still
    // written.
    m_env.drive(rememberCredentials(m_store, "a@x.example", QString()));
    EXPECT_TRUE(m_store.credentials().isEmpty());
    EXPECT_EQ(m_env.stored(kBlob), std::nullopt);
    EXPECT_EQ(m_env.storage->getString("last_email"), "a@x.example");

    m_env.drive(rememberCredentials(m_store, "b@x.example", "pw"));
    EXPECT_EQ(m_store.credentials(), pairs({{"b@x.example", "pw"}}));
    EXPECT_EQ(m_env.storage->getString("last_email"), "b@x.example");
    EXPECT_FALSE(m_store.mostRecent() == std::nullopt);
}

TEST_F(CredentialsStoreTest, TheLegacyPairMovesIntoTheSecretStoreOnce) {
    setLegacy("old@x.example", "old secret");
    m_env.drive(m_store.load());
    EXPECT_EQ(m_store.credentials(), pairs({{"old@x.example", "old secret"}}));
    // The move is complete only when the blob is written, both legacy keys are gone and the flag
    // is set.
    EXPECT_EQ(m_env.stored(kBlob), "[" + pair("old@x.example", "old secret") + "]");
    EXPECT_FALSE(preferences()->contains(CredentialsStore::kLegacyEmailKey));
    EXPECT_FALSE(preferences()->contains(CredentialsStore::kLegacyPasswordKey));
    EXPECT_TRUE(migratedFlag());

    // Once the flag is stored, a pair that shows up again stays where it is.
    setLegacy("again@x.example", "again");
    // Without the blob the later load is in the same position as the first one, so the flag alone
    // stops a second migration.
    m_env.drive(m_env.secureStore->delete_(kBlob));
    CredentialsStore later(*m_env.secureStore, *m_env.storage);
    m_env.drive(later.load());
    EXPECT_TRUE(later.credentials().isEmpty());
    EXPECT_TRUE(preferences()->contains(CredentialsStore::kLegacyEmailKey));
}

TEST_F(CredentialsStoreTest, LegacyEntriesWithoutAPasswordAreRemovedWithoutMoving) {
    // An email alone makes no pair, but it is cleared all the same and the flag is set, so the
    // migration counts as done.
    setLegacy("old@x.example", QString());
    m_env.drive(m_store.load());
    EXPECT_TRUE(m_store.credentials().isEmpty());
    EXPECT_EQ(m_env.stored(kBlob), std::nullopt);
    EXPECT_FALSE(preferences()->contains(CredentialsStore::kLegacyEmailKey));
    EXPECT_FALSE(preferences()->contains(CredentialsStore::kLegacyPasswordKey));
    EXPECT_TRUE(migratedFlag());
}

TEST_F(CredentialsStoreTest, AFailedMigrationIsTriedAgainAtTheNextStart) {
    preferences()->setString(CredentialsStore::kLegacyEmailKey, "old@x.example");
    // A number where a text is expected makes the migration fail. The flag then stays unset and
    // the email stays in place, which is what allows another try.
    preferences()->setInt(CredentialsStore::kLegacyPasswordKey, 1234);
    m_env.drive(m_store.load());
    EXPECT_TRUE(m_store.credentials().isEmpty());
    EXPECT_FALSE(migratedFlag());
    const QStringList failed = m_env.log.lines().filter("Legacy credential migration failed (non-fatal)");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().startsWith("[W]"));
    EXPECT_TRUE(preferences()->contains(CredentialsStore::kLegacyEmailKey));

    preferences()->setString(CredentialsStore::kLegacyPasswordKey, "now a text");
    // The retry happens in the load() of a new store, which finds no blob, no flag and now two
    // readable texts.
    CredentialsStore next(*m_env.secureStore, *m_env.storage);
    m_env.drive(next.load());
    EXPECT_EQ(next.credentials(), pairs({{"old@x.example", "now a text"}}));
    EXPECT_TRUE(migratedFlag());
}

}  // namespace
