/*
 * Checks DevicesController against a fake account service: loading the device list, removing a
 * device, keeping local nicknames and handling failed loads. The fixture signs in, places two more
 * devices around this client's own, and open() then builds the controller and waits for its first
 * load. Requests are recorded by the fake service, so the tests can tell a local edit of the list
 * from a reload. The last test leaves the controller out and reads this client's own row straight
 * from the devices API.
 */
#include "account/devices_controller.h"
#include "account_stack.h"
#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

// Without a name the device_name key is left out altogether, instead of being sent as null or as
// an empty text.
FakeJson deviceRecord(const char* id, const char* name = nullptr) {
    FakeJson device{{"device_id", id}, {"platform", "ios"}, {"last_seen_at", 1741350309}};
    if (name) device["device_name"] = name;
    return device;
}

// The devices route's controller over the account stack, signed in as an
// account that has two other devices besides this client.
class DevicesControllerTest : public ::testing::Test {
protected:
    // Signing in comes first because it gives the account this client's row. One device then goes
    // before that row and one after it, so the order is ipad-0001, own, pc-0002 and a sorted or
    // reversed list would show.
    void SetUp() override {
        stack.signIn();
        FakeAccounts::Account* account =
            stack.envelope.service.accounts().account(QStringLiteral("nora@veskvpn.example"));
        ASSERT_TRUE(account);
        account->devices.prepend(deviceRecord("ipad-0001", "kitchen-ipad"));
        account->devices.append(deviceRecord("pc-0002"));
    }

    // Replaces the controller, so a reference from an earlier call must not be used afterwards.
    // The wait uses EXPECT_TRUE because ASSERT_TRUE works only in functions that return void.
    DevicesController& open() {
        controller =
            std::make_unique<DevicesController>(*stack.devicesApi, stack.envelope.identity.get(), *stack.storage);
        controller->onInit();
        EXPECT_TRUE(stack.waitFor([this] { return controller->status() == PageState::loaded; }));
        return *controller;
    }

    QStringList ids() const {
        QStringList found;
        for (const DeviceInfo& device : controller->devices()) found << device.deviceId;
        return found;
    }

    QString ownId() const { return stack.envelope.identity->identity()->deviceId; }

    AccountStack stack;
    // Declared after stack and so destroyed before it, since the controller is built on objects
    // the stack owns.
    std::unique_ptr<DevicesController> controller;
};

TEST_F(DevicesControllerTest, LoadsTheListInTheServicesOrderAndKnowsThisDevice) {
    DevicesController& devices = open();
    EXPECT_EQ(ids(), (QStringList{"ipad-0001", ownId(), "pc-0002"}));
    EXPECT_EQ(devices.currentDeviceId(), ownId());
    EXPECT_EQ(devices.devices().front().deviceName, "kitchen-ipad");
    const QList<FakeRequest> requests = stack.envelope.requestsTo("/api/v1/app/device/list");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.front().sealed) << "the list goes through the envelope like every account call";
}

TEST_F(DevicesControllerTest, ARemovalTheServiceConfirmsEditsTheListWithoutAReload) {
    DevicesController& devices = open();
    stack.drive(devices.kick(QStringLiteral("ipad-0001")));
    EXPECT_EQ(ids(), (QStringList{ownId(), "pc-0002"}));
    const QList<FakeRequest> kicks = stack.envelope.requestsTo("/api/v1/app/device/kick");
    ASSERT_EQ(kicks.size(), 1);
    EXPECT_EQ(kicks.front().opened, (FakeJson{{"device_id", "ipad-0001"}}));
    EXPECT_TRUE(kicks.front().header("Authorization").startsWith("sess_")) << "the session, no management token";
    // The one list request is the first load in open(); the row went away without a second one.
    EXPECT_EQ(stack.envelope.requestsTo("/api/v1/app/device/list").size(), 1);
}

TEST_F(DevicesControllerTest, AKickThatRemovesNothingFailsAndKeepsTheRow) {
    DevicesController& devices = open();
    struct Case {
        const char* name;
        FakeAnswer answer;
    };
    // The first answer is a success whose data is false, and it must fail just like the error.
    // Both cases share one controller, so the second also relies on the first having kept the row.
    const Case cases[] = {
        {"answered false", FakeAnswer::ok(false)},
        {"answered with an error", FakeAnswer::error(400, "APP_DEVICE_NOT_FOUND", "no such device")},
    };
    for (const Case& c : cases) {
        // The last argument limits the answer to one request; after that the service answers by
        // itself again.
        stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/device/kick"), c.answer, 1);
        // run() hands back a probe, so the failure of the task can be checked here.
        TaskProbe<void> probe = stack.envelope.run(devices.kick(QStringLiteral("pc-0002")));
        EXPECT_TRUE(probe.hasFailed()) << c.name;
        EXPECT_EQ(ids(), (QStringList{"ipad-0001", ownId(), "pc-0002"})) << c.name;
    }
}

TEST_F(DevicesControllerTest, NicknamesAreAWholeMapInTheLocalStoreAndAnUnreadableOneCountsAsNone) {
    DevicesController& devices = open();
    int redraws = 0;
    // Context object of the connection. It is declared after redraws and destroyed before it,
    // which disconnects the lambda while the counter it refers to still exists; the controller
    // itself outlives this test body.
    QObject listening;
    QObject::connect(&devices, &DevicesController::devicesChanged, &listening, [&redraws] { ++redraws; });
    EXPECT_TRUE(stack.drive(saveDeviceNickname(devices, QStringLiteral("pc-0002"), QStringLiteral("Office PC"))));
    EXPECT_TRUE(stack.drive(saveDeviceNickname(devices, QStringLiteral("ipad-0001"), QStringLiteral("Kitchen"))));
    EXPECT_EQ(redraws, 2) << "each save redraws the rows";
    EXPECT_EQ(devices.nicknameOf(QStringLiteral("pc-0002")), "Office PC");
    EXPECT_EQ(devices.nicknameOf(QStringLiteral("ipad-0001")), "Kitchen");
    EXPECT_EQ(devices.nicknameOf(ownId()), std::nullopt);
    const WireJson stored =
        WireJson::parse(stack.storage->getString(QString::fromLatin1(DevicesController::kNicknamesKey)).toStdString());
    // Compared as parsed JSON, so the order of the keys in the stored text does not matter. Both
    // names are there, so the second save kept the first.
    EXPECT_EQ(stored, (WireJson{{"pc-0002", "Office PC"}, {"ipad-0001", "Kitchen"}}));
    EXPECT_TRUE(stack.envelope.requestsTo("/api/v1/app/user/update").isEmpty()) << "nicknames stay on this client";

    // The three texts are no JSON, JSON that is no object, and an object with a value that is no
    // text. In the last one a single bad value makes the whole map count as empty.
    for (const char* unreadable : {"not json", "[1,2]", R"({"pc-0002": 7})"}) {
        stack.drive(stack.storage->write(QString::fromLatin1(DevicesController::kNicknamesKey), QString(unreadable)));
        EXPECT_TRUE(devices.nicknames().isEmpty()) << unreadable;
    }
    // The next save writes a valid map again.
    EXPECT_TRUE(stack.drive(saveDeviceNickname(devices, QStringLiteral("pc-0002"), QStringLiteral("Desk"))));
    // Only the new name is there: the save started from the unreadable map, which counts as empty,
    // so "Kitchen" does not come back.
    EXPECT_EQ(devices.nicknames(), (QHash<QString, QString>{{"pc-0002", "Desk"}}));
}

TEST_F(DevicesControllerTest, AFailedFirstLoadIsTheErrorStateAndAFailedReloadKeepsTheList) {
    // Set before onInit() and for one request only, so the first load fails and the load() further
    // down gets the real list.
    stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/device/list"),
                                     FakeAnswer::error(500, "APP_INTERNAL", "down"), 1);
    controller = std::make_unique<DevicesController>(*stack.devicesApi, stack.envelope.identity.get(), *stack.storage);
    controller->onInit();
    ASSERT_TRUE(stack.waitFor([this] { return controller->status() == PageState::error; }));
    EXPECT_TRUE(controller->errorMessage().has_value());
    EXPECT_TRUE(controller->devices().isEmpty());
    stack.drive(controller->load());
    EXPECT_EQ(controller->status(), PageState::loaded);
    EXPECT_EQ(controller->devices().size(), 3);
    stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/device/list"),
                                     FakeAnswer::error(500, "APP_INTERNAL", "down"), 1);
    // The same error as before, but now there is a list to show: the status stays loaded instead
    // of turning to error.
    stack.drive(controller->load());
    EXPECT_EQ(controller->status(), PageState::loaded);
    EXPECT_EQ(controller->devices().size(), 3) << "a failed reload keeps what was shown";
}

}  // namespace

// This client's row is the machine that registered (its name, OS and version)
// and the time of its last request, not a machine of the service's own.
TEST(DevicesRecordTest, ThisClientsRowIsWhatItRegisteredAndWhenItLastAsked) {
    AccountStack stack;
    // The facts must be in place before signIn(), because the service's row shows what the client
    // sent when it registered.
    stack.envelope.deviceInfo.facts = {QStringLiteral("Debian GNU/Linux 13 (trixie)"), QStringLiteral("nora-laptop"),
                                       QStringLiteral("Framework Laptop 13")};
    stack.envelope.deviceInfo.packageFacts = {QStringLiteral("5.2.1"), QStringLiteral("521")};
    stack.signIn();
    // Moves the clock 420 seconds past the sign-in, so a row that still had the sign-in time would
    // not match.
    stack.envelope.time->advance(std::chrono::minutes(7));
    // Read before the list request; the comparison below counts on the clock standing still while
    // that request runs.
    const qint64 asked = stack.envelope.time->epochSeconds();
    const QList<DeviceInfo> devices = stack.drive(stack.devicesApi->list());
    const QString own = stack.envelope.identity->identity()->deviceId;
    const auto row =
        std::find_if(devices.begin(), devices.end(), [&](const DeviceInfo& d) { return d.deviceId == own; });
    // Has to end the test when the row is missing, since the lines below dereference the iterator.
    ASSERT_NE(row, devices.end());
    EXPECT_EQ(row->deviceName, QStringLiteral("nora-laptop"));
    EXPECT_EQ(row->platform, QStringLiteral("macos"));
    EXPECT_EQ(row->osVersion, QStringLiteral("Debian GNU/Linux 13 (trixie)"));
    EXPECT_EQ(row->appVersion, QStringLiteral("5.2.1"));
    EXPECT_EQ(row->lastSeenAt, asked) << "the list request is its last request";
}
