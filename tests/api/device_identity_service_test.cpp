/*
 * Tests how a device gets, stores, renews and forgets its identity against a fake service, and
 * which metadata goes along. Registration sends the metadata through the device client and writes
 * id, secret and secret version to the secure store; loading, rotation and forgetting work on the
 * same three keys. The fixture brings the whole stack with a clock that tests can advance, which
 * lets them reach timeouts and overlapping calls without long waits. The tests without the fixture
 * cover the strict parsing of identity answers and the region signals read from a locale name or a
 * native answer.
 */
#include "api/device_identity_service.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/device_api.h"
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/device_locale.h"
#include "core/encrypted_store.h"
#include "core/local_storage.h"
#include "core/region_signals.h"
#include "envelope_stack.h"
#include "support/scoped_error_reporter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A secret store whose every operation fails (it has no directory for its keys).
std::unique_ptr<SecureStore> brokenSecureStore() {
    return std::make_unique<SecureStore>(EncryptedStore::create([] { return QString(); }, {}));
}

class DeviceIdentityTest : public ::testing::Test {
protected:
    void TearDown() override {
        DeviceLocale::setOverrideForTesting(std::nullopt);
        // A locale chosen in the settings is applied to the translations.
        AppTranslations::instance().setCurrentLocale(m_locale);
    }

    EnvelopeStack m_stack;
    // Read while the fixture is built, before a test body can choose a locale, so TearDown has the
    // earlier one to put back.
    const std::optional<QString> m_locale = AppTranslations::instance().currentLocale();
};

TEST_F(DeviceIdentityTest, TheRegistrationBodyCarriesTheMetadataAndTheStoredChoices) {
    DeviceLocale::setOverrideForTesting(QStringLiteral("en-US"));
    Registered<LocalStorage, LocalStorage> storage(LocalStorage::load(m_stack.support.path()));
    m_stack.drive(storage->write("device.country", "DE"));
    m_stack.drive(storage->write("deep_link.channel", "spring-promo"));
    Registered<AppSettingsController, AppSettingsController> settings(
        std::make_shared<AppSettingsController>(*storage));
    // Makes app_locale ja_JP while os_locale keeps the override en-US, so a mix-up of the two
    // would show.
    m_stack.drive(settings->setLocaleMode(LocaleMode::jaJP));
    Registered<RegionServiceInterface, RecordingRegion> region;
    region->verdictSource = "tz_lang";
    Registered<NetworkStackInterface, FixedNetworkStack> stack;
    stack->stack = NetworkStack::dual;

    const DeviceIdentity identity = m_stack.drive(m_stack.identity->ensureRegistered());

    const QList<FakeRequest> registrations = m_stack.requestsTo(kRegisterPath);
    ASSERT_EQ(registrations.size(), 1);
    // The bytes are compared as they are, so the order of the keys counts as well. The raw strings
    // need the delimiter j because the OS version ends in a bracket right before a quote, which
    // would close a raw string without one.
    EXPECT_EQ(registrations[0].plaintext,
              QByteArray(R"j({"timezone":"Europe/Berlin","os_region":"DE","os_locale":"en-US","app_locale":"ja_JP",)j"
                         R"j("country_source":"tz_lang","net_stack":"dual","app_channel":"macos_developer_id",)j"
                         R"j("app_build":"142","device_model":"ThinkPad X1 Carbon","platform":"macos",)j"
                         R"j("app_version":"1.4.2","os_version":"Debian GNU/Linux 12 (bookworm)","country":"DE",)j"
                         R"j("device_name":"studio-desk","channel":"spring-promo"})j"));

    const std::optional<FakeEnvelope::Device> registered = m_stack.service.envelope().device(identity.deviceId);
    ASSERT_TRUE(registered);
    EXPECT_EQ(identity.secret, registered->secret);
    EXPECT_EQ(identity.secretVersion, 1);
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceId), identity.deviceId);
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceSecret), identity.secret);
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceSecretVersion), "1");
    const QStringList lines = m_stack.log.lines();
    EXPECT_TRUE(lines.contains("[I] device registered id=" + identity.deviceId + " ver=1"));
    // The secret never reaches the log.
    EXPECT_TRUE(lines.filter(identity.secret).isEmpty());
}

TEST_F(DeviceIdentityTest, MetadataWithoutNeighboursHasOnlyWhatTheDeviceKnows) {
    DeviceLocale::setOverrideForTesting(QStringLiteral("zh-Hant-TW"));
    // An empty and a blank package fact both count as unknown, so the metadata has no app version
    // or build rather than empty texts.
    m_stack.deviceInfo.packageFacts = {"", " "};
    const WireJson map = m_stack.drive(m_stack.identity->metaMap(m_stack.identity->collectMeta()));
    // os_region stays DE although the locale tag ends in TW, so it does not follow the language
    // tag. Fields that need a neighbour, such as app_locale, country_source and net_stack, are
    // absent and not null.
    EXPECT_EQ(toWireText(map), R"({"timezone":"Europe/Berlin","os_region":"DE","os_locale":"zh-Hant-TW",)"
                               R"("app_channel":"macos_developer_id","device_model":"ThinkPad X1 Carbon"})");
    const DeviceMeta meta = m_stack.identity->collectMeta();
    EXPECT_FALSE(meta.appVersion);
    EXPECT_FALSE(meta.appBuild);
}

TEST_F(DeviceIdentityTest, DeviceTextsAreTrimmedCutAndFallBack) {
    struct Case {
        const char* name;
        DeviceFacts facts;
        std::optional<QString> osVersion;
        std::optional<QString> deviceName;
        std::optional<QString> deviceModel;
    };
    const QString long70 = QString(70, u'n');
    const QString long100 = QString(100, u'm');
    // The facts are OS version, computer name and model. Blanks around them are removed, and the
    // limits are 64 characters for the OS version and the device name and 96 for the model. A
    // blank name falls back to the model, so the 100 characters of long100 give a name of 64 and a
    // model of 96. Empty facts give no value rather than an empty text.
    const Case cases[] = {
        {"as they are", {"  14.2  ", " Mac ", " Mac14,2 "}, "14.2", "Mac", "Mac14,2"},
        {"long", {QString(80, u'o'), long70, long100}, QString(64, u'o'), QString(64, u'n'), QString(96, u'm')},
        {"no computer name", {"14.2", "   ", long100}, "14.2", QString(64, u'm'), QString(96, u'm')},
        {"nothing", {"", "", ""}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& vector : cases) {
        m_stack.deviceInfo.facts = vector.facts;
        const DeviceMeta meta = m_stack.identity->collectMeta();
        EXPECT_EQ(meta.osVersion, vector.osVersion) << vector.name;
        EXPECT_EQ(meta.deviceName, vector.deviceName) << vector.name;
        EXPECT_EQ(meta.deviceModel, vector.deviceModel) << vector.name;
        EXPECT_EQ(meta.platform, "macos");
        EXPECT_EQ(meta.appVersion, "1.4.2");
    }

    m_stack.deviceInfo.deviceFailure = "sysctl unavailable";
    // A failure while reading the device facts costs only those three fields; the package facts
    // are still collected, and the reason goes to the log.
    const DeviceMeta failed = m_stack.identity->collectMeta();
    EXPECT_FALSE(failed.osVersion || failed.deviceName || failed.deviceModel);
    EXPECT_EQ(failed.appBuild, "142");
    EXPECT_TRUE(m_stack.log.lines().contains("[W] device meta collection failed: sysctl unavailable"));
}

TEST(RegionSignalsTest, TheLocaleNameStandsInWhenTheNativeSideCannotAnswer) {
    struct Case {
        QString localeName;
        std::optional<QString> region;
        std::optional<QString> languageTag;
    };
    // The part after the dot is dropped and underscores become hyphens: en_US.UTF-8 gives en-US.
    // The region comes from the two capitals, so zh_Hans_CN gives CN and passes over Hans, while
    // de_de has no region but keeps its tag.
    const Case cases[] = {
        {"en_US.UTF-8", "US", "en-US"}, {"zh_Hans_CN", "CN", "zh-Hans-CN"}, {"de_de", std::nullopt, "de-de"},
        {"C", std::nullopt, "C"},       {"", std::nullopt, std::nullopt},
    };
    for (const Case& vector : cases) {
        const RegionSignals fallback = RegionSignals::fromLocaleName(vector.localeName);
        EXPECT_EQ(fallback.region, vector.region) << vector.localeName.toStdString();
        EXPECT_EQ(fallback.languageTag, vector.languageTag) << vector.localeName.toStdString();
        EXPECT_FALSE(fallback.timezone || fallback.simCountry || fallback.vpnSuspected);
    }
    // The region is trimmed and put in capitals, while the SIM country is put in small letters.
    // The text "true" is not taken as a flag, so vpnSuspected stays unset, and the missing
    // language tag is not made up from the region.
    const RegionSignals answered = RegionSignals::fromAnswer(
        {{"region", " cn "}, {"timezone", "Asia/Shanghai"}, {"sim_country", "CN"}, {"vpn_suspected", "true"}});
    EXPECT_EQ(answered.region, "CN");
    EXPECT_EQ(answered.simCountry, "cn");
    EXPECT_FALSE(answered.vpnSuspected);
    EXPECT_FALSE(answered.languageTag);
}

TEST_F(DeviceIdentityTest, AStoredIdentityIsLoadedOnlyWhenComplete) {
    struct Case {
        const char* name;
        std::optional<QString> id;
        std::optional<QString> secret;
        std::optional<QString> version;
        bool loaded;
    };
    // The version must be a number just as it stands: " 4" is refused, not trimmed. One missing
    // part drops the whole identity, even with the other two present.
    const Case cases[] = {
        {"complete", "dev-9", "abc", "4", true},
        {"version not a number", "dev-9", "abc", "four", false},
        {"version with blanks", "dev-9", "abc", " 4", false},
        {"no secret", "dev-9", std::nullopt, "4", false},
    };
    for (const Case& vector : cases) {
        DeviceIdentityService identity(*m_stack.secureStore, *m_stack.deviceApi, m_stack.crypto);
        // All cases share one store, so the keys of the case before must go; otherwise the case
        // without a secret would find the earlier "abc" and load.
        m_stack.drive(identity.forget());
        if (vector.id) m_stack.drive(m_stack.secureStore->write(SecureStore::kDeviceId, *vector.id));
        if (vector.secret) m_stack.drive(m_stack.secureStore->write(SecureStore::kDeviceSecret, *vector.secret));
        if (vector.version)
            m_stack.drive(m_stack.secureStore->write(SecureStore::kDeviceSecretVersion, *vector.version));
        m_stack.drive(identity.loadStored());
        EXPECT_EQ(identity.identity().has_value(), vector.loaded) << vector.name;
        if (vector.loaded) {
            EXPECT_EQ(*identity.identity(), (DeviceIdentity{"dev-9", "abc", 4}));
        }
    }
    // Not loaded: the next signed request registers a new device.
    m_stack.drive(m_stack.identity->loadStored());
    EXPECT_FALSE(m_stack.identity->identity());
    m_stack.drive(m_stack.post(kSitePath));
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 1);
    EXPECT_NE(m_stack.stored(SecureStore::kDeviceSecretVersion), "four");
}

TEST_F(DeviceIdentityTest, AnUnknownSessionDuringRegistrationHandshakesOnceMore) {
    // The 1 limits the forced code to one registration request; the repeat after a new handshake
    // succeeds, which makes two handshakes and two requests.
    m_stack.service.envelope().forceCode("APP_ENC_UNKNOWN_SID", 1, kRegisterPath);
    const DeviceIdentity identity = m_stack.drive(m_stack.identity->ensureRegistered());
    EXPECT_EQ(m_stack.service.envelope().handshakeCount(), 2);
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 2);
    EXPECT_TRUE(m_stack.service.envelope().device(identity.deviceId));
    EXPECT_EQ(m_stack.log.lines().filter("[E] device register FAILED: 400 body=").size(), 1);

    // Twice: the second attempt's transport error reaches the caller as it is.
    DeviceIdentityService other(*m_stack.secureStore, *m_stack.deviceApi, m_stack.crypto);
    // This second service has no identity loaded, so it registers anew. Both its attempts are
    // refused, which brings the count from 2 to 4; there is no third attempt.
    m_stack.service.envelope().forceCode("APP_ENC_UNKNOWN_SID", 2, kRegisterPath);
    const std::optional<TransportError> error = m_stack.failure<TransportError>(other.ensureRegistered());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 400);
    EXPECT_FALSE(error->apiException());
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 4);
}

TEST_F(DeviceIdentityTest, OtherRegistrationFailuresAreApiExceptions) {
    // The device client reads error bodies as they come; this one comes in plain.
    m_stack.service.envelope().setSealErrors(false);
    m_stack.service.setAnswer(kRegisterPath, FakeAnswer::error(429, "APP_DEV_RATE_LIMITED", "slow down"), 1);
    const std::optional<ApiException> refused = m_stack.failure<ApiException>(m_stack.identity->ensureRegistered());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "slow down");
    EXPECT_EQ(refused->statusCode(), 429);
    // The exception's own code stays empty; apiErrorCode() still finds one, and the body is kept
    // as the cause.
    EXPECT_FALSE(refused->code());
    ASSERT_TRUE(refused->causeBody());
    EXPECT_EQ(apiErrorCode(*refused), "APP_DEV_RATE_LIMITED");

    // Status 200 is not enough: the version comes as the text "1", so the payload is refused and
    // no identity is left behind.
    m_stack.service.setAnswer(
        kRegisterPath,
        FakeAnswer::raw(200, R"({"device_id":"d","device_secret":"s","secret_ver":"1"})", "application/json"), 1);
    const std::optional<ApiException> malformed = m_stack.failure<ApiException>(m_stack.identity->ensureRegistered());
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->message(), "malformed device payload");
    EXPECT_FALSE(m_stack.identity->identity());
}

TEST(DeviceApiTest, IdentityAnswersAreReadStrictly) {
    struct Case {
        const char* answer;
        std::optional<QString> fallback;
        std::optional<DeviceIdentity> identity;
    };
    // The fallback id stands in only for a missing device_id: with d0 given, an answer with d2
    // keeps d2, and the number 7 is an error, not a reason to use d0. The version must be a JSON
    // integer, so "3" and 3.5 both fail, as does a missing secret.
    const Case cases[] = {
        {R"({"device_id":"d1","device_secret":"s","secret_ver":2})", std::nullopt, DeviceIdentity{"d1", "s", 2}},
        {R"({"device_secret":"s","secret_ver":3})", "d0", DeviceIdentity{"d0", "s", 3}},
        {R"({"device_id":"d2","device_secret":"s","secret_ver":3})", "d0", DeviceIdentity{"d2", "s", 3}},
        {R"({"device_secret":"s","secret_ver":3})", std::nullopt, std::nullopt},
        {R"({"device_id":7,"device_secret":"s","secret_ver":3})", "d0", std::nullopt},
        {R"({"device_id":"d","device_secret":"s","secret_ver":"3"})", std::nullopt, std::nullopt},
        {R"({"device_id":"d","device_secret":"s","secret_ver":3.5})", std::nullopt, std::nullopt},
        {R"({"device_id":"d","secret_ver":3})", std::nullopt, std::nullopt},
    };
    for (const Case& vector : cases) {
        // Both outcomes are checked: a bad answer that parses fails the comparison with an empty
        // identity, and a good one that throws fails in the catch.
        try {
            const DeviceIdentity identity = parseDeviceIdentity(WireJson::parse(vector.answer), vector.fallback);
            EXPECT_EQ(std::optional<DeviceIdentity>(identity), vector.identity) << vector.answer;
        } catch (const ApiException& error) {
            EXPECT_FALSE(vector.identity) << vector.answer;
            EXPECT_EQ(error.message(), "malformed device payload");
            EXPECT_EQ(*error.causeBody(), WireJson::parse(vector.answer));
        }
    }
}

TEST_F(DeviceIdentityTest, CallersJoinARegistrationForFifteenSecondsAndAWedgedOneEndsAtFortyFive) {
    // A device client that waits as long as the service does.
    DeviceApi::Settings settings;
    settings.baseUrl = m_stack.endpoint->url();
    settings.extraCaCertificates = {m_stack.service.certificates().caCertificate()};
    // Far beyond the 45 seconds, so that the limit of the identity service ends the wait and not a
    // timeout of the client.
    settings.receiveTimeout = std::chrono::hours(1);
    DeviceApi patient(*m_stack.sessions, m_stack.crypto, settings);
    DeviceIdentityService identity(*m_stack.secureStore, patient, m_stack.crypto);
    FakeAnswer never = FakeAnswer::error(504, "HANG", "never sent");
    never.delay = std::chrono::hours(24);
    // Two hanging answers, for the request at the start and the one at 16 seconds; the third
    // request gets a normal registration.
    m_stack.service.setAnswer(kRegisterPath, never, 2);

    TaskProbe<DeviceIdentity> first(identity.ensureRegistered());
    // The clock moves only once the request has reached the service, so the time passes while its
    // answer is awaited.
    m_stack.pumpUntil([this] { return m_stack.requestsTo(kRegisterPath).size() == 1; });
    m_stack.time->advance(10s);
    TaskProbe<DeviceIdentity> joined(identity.ensureRegistered());
    // Now 16 seconds after the start, past the 15 seconds for joining, so the next call starts a
    // registration of its own.
    m_stack.time->advance(6s);
    TaskProbe<DeviceIdentity> second(identity.ensureRegistered());
    m_stack.pumpUntil([this] { return m_stack.requestsTo(kRegisterPath).size() == 2; });
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 2);

    // 10 + 6 + 28 makes 44 seconds after the start, one short of the limit, and the next step
    // reaches 45. The joined call ends together with the first, only 35 seconds after it was made,
    // since the limit counts from the start of the shared registration.
    m_stack.time->advance(28s);
    EXPECT_FALSE(first.isDone());
    m_stack.time->advance(1s);
    ASSERT_TRUE(first.hasFailed() && joined.hasFailed());
    EXPECT_FALSE(second.isDone());
    try {
        first.result();
    } catch (const TimeoutError& error) {
        EXPECT_STREQ(error.what(), "device register wedged");
        EXPECT_EQ(error.after(), 45s);
    }
    EXPECT_TRUE(m_stack.log.lines().contains("[E] device register wedged, hard timeout after 45s"));

    // The second registration began at 16 seconds, so its limit falls at 61, which is 45 + 16.
    m_stack.time->advance(16s);
    ASSERT_TRUE(second.hasFailed());
    // Nothing in flight any more: the next caller registers for real.
    EXPECT_TRUE(m_stack.drive(identity.ensureRegistered()).deviceId.startsWith("dev-"));
}

TEST_F(DeviceIdentityTest, AStoreThatCannotBeWrittenKeepsARegistrationInMemoryButStopsARotation) {
    ScopedErrorReporter reporter;
    m_stack.drive(reporter->start(ErrorReportingOptions{}, {}));
    const auto events = &ScopedErrorReporter::events;

    std::unique_ptr<SecureStore> broken = brokenSecureStore();
    DeviceIdentityService identity(*broken, *m_stack.deviceApi, m_stack.crypto);
    const DeviceIdentity registered = m_stack.drive(identity.ensureRegistered());
    EXPECT_EQ(identity.identity(), registered);
    EXPECT_EQ(m_stack.log.lines().filter("[E] device persist failed, using in-memory identity").size(), 1);
    // The failed persist is reported once to the error-reporting back-end.
    std::vector<WireJson> reported = events();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]["type"], "StorageUnavailableException");
    EXPECT_EQ(reported[0]["mechanism"], "device.persist");

    // The refresh request does go out, as the count below shows, but the new secret cannot be
    // stored, so the rotation fails and the old identity stays in memory.
    TaskProbe<DeviceIdentity> rotation = m_stack.run(identity.rotateSecret());
    EXPECT_TRUE(rotation.hasFailed());
    EXPECT_EQ(identity.identity(), registered);
    EXPECT_EQ(m_stack.requestsTo(kRefreshPath).size(), 1);
    EXPECT_EQ(events().size(), 1u) << "a failed rotation reaches its caller instead";
}

TEST_F(DeviceIdentityTest, RotationsThatFinishOutOfOrderKeepTheNewestSecret) {
    const DeviceIdentity registered = m_stack.drive(m_stack.identity->ensureRegistered());
    // The one arg(version) fills both places with %2: version 3 gives "secret-3" and secret_ver 3,
    // so the secret alone tells which answer was kept.
    const auto refreshAnswer = [&registered](int version, std::chrono::milliseconds delay) {
        FakeAnswer answer =
            FakeAnswer::raw(200,
                            QStringLiteral(R"({"device_id":"%1","device_secret":"secret-%2","secret_ver":%2})")
                                .arg(registered.deviceId)
                                .arg(version)
                                .toUtf8(),
                            "application/json");
        answer.delay = delay;
        return answer;
    };
    // The first refresh is answered with version 2 after the second one got version 3.
    m_stack.service.setAnswer(kRefreshPath, refreshAnswer(2, 200ms), 1);
    m_stack.service.setAnswer(kRefreshPath, refreshAnswer(3, 0ms), 1);
    TaskProbe<DeviceIdentity> older(m_stack.identity->rotateSecret());
    // The first request must have arrived before the second rotation starts, or the two queued
    // answers could go to the wrong calls.
    m_stack.pumpUntil([this] { return m_stack.requestsTo(kRefreshPath).size() == 1; });
    TaskProbe<DeviceIdentity> newer(m_stack.identity->rotateSecret());
    m_stack.pumpUntil([&older, &newer] { return older.isDone() && newer.isDone(); });

    ASSERT_EQ(m_stack.requestsTo(kRefreshPath).size(), 2);
    EXPECT_EQ(newer.result().secretVersion, 3);
    // The late version 2 does not replace version 3: the older call returns the newer identity,
    // and the store keeps it too.
    EXPECT_EQ(older.result().secretVersion, 3);
    EXPECT_EQ(m_stack.identity->identity()->secret, "secret-3");
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceSecret), "secret-3");
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceSecretVersion), "3");
}

TEST_F(DeviceIdentityTest, ForgetDropsTheIdentityHereAndInTheStore) {
    m_stack.drive(m_stack.identity->ensureRegistered());
    m_stack.drive(m_stack.identity->forget());
    EXPECT_FALSE(m_stack.identity->identity());
    for (const char* key : {SecureStore::kDeviceId, SecureStore::kDeviceSecret, SecureStore::kDeviceSecretVersion})
        EXPECT_FALSE(m_stack.stored(key)) << key;
    // Without an identity a rotation registers.
    EXPECT_EQ(m_stack.drive(m_stack.identity->rotateSecret()).secretVersion, 1);
    // One registration comes from the start of the test and one from the rotation; no refresh was
    // sent, as there was no secret left to renew.
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 2);
    EXPECT_TRUE(m_stack.requestsTo(kRefreshPath).isEmpty());
}

}  // namespace
