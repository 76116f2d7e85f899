/*
 * Runs the deep-link service against a fake host, fake API and fake time, and checks what a link
 * stores, logs, asks and sends. DeepLinkStack installs the process-wide hooks the service needs,
 * start() stands for one run of the client, and a second start() on the same stack keeps the
 * storage, so it plays a restart. Links enter through open() or the host's event channel; results
 * are read from storage, the log, the recorded questions, the toasts and the request list. Time
 * moves only when a test advances it, so a test first waits until the awaited request or question
 * is there.
 */
#include "support/deep_link_service.h"
#include "account/account_stack.h"
#include "api/api_errors.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/timer_service.h"
#include "referral/invite_api.h"
#include "support/deep_link_ui_hooks.h"
#include "support/recording_toasts.h"
#include "support/task_runner.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// 21 times three characters plus one makes 64, the longest code the link cases accept; one more
// character is refused.
const QString kCode64 = QStringLiteral("Ab1").repeated(21) + QStringLiteral("Z");

// The deep-link service as the start-up table wires it, over the account
// stack (the fake service, fake time, a session), with the invite requests
// and a scripted bind question: each ask is recorded and answered with the
// next scripted choice (confirm when none), after `confirmDelay` of fake time.
class DeepLinkStack {
public:
    // Puts in place what the service will look up, but does not create it: a test can still change
    // the host's answers, the session or the screen before it calls start().
    DeepLinkStack() : invites(std::make_shared<InviteApi>(*account.envelope.api)) {
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        // An empty value means the client was not opened by a link. A test that wants an initial
        // link overrides this before start().
        account.envelope.host.answer(DeepLinkService::kMethodChannel, "getInitialLink", QVariant());
        ServiceRegistry::instance().put<InviteApi>(invites);
        DeepLinkUi::Presenter presenter;
        // Reads the member at the time of the call, so a test may change `screen` after
        // construction.
        presenter.hasScreen = [this] { return screen; };
        presenter.confirmBind = [this](QString code) { return ask(this, std::move(code)); };
        DeepLinkUi::setPresenter(std::move(presenter));
    }
    // The account is drained first, while the service, the presenter and the invite requests are
    // still in place for work that is under way. The hooks that capture `this` are reset before
    // the members go, so nothing process-wide points at a dead stack.
    ~DeepLinkStack() {
        account.drain();
        stop();
        DeepLinkUi::resetForTesting();
        ServiceRegistry::instance().remove<InviteApi>();
        NeighbourServices::resetForTesting();
    }

    // A run of the client: the service registered, its start hook run.
    DeepLinkService& start() {
        // Ends the previous run first, which makes a further call a restart: storage, toasts,
        // questions and requests carry over, the service object does not. A reference from an
        // earlier start() is not to be used afterwards.
        stop();
        service = std::make_shared<DeepLinkService>(*account.storage);
        // One object is registered under two keys, the concrete class and its interface, so stop()
        // has to remove both.
        ServiceRegistry::instance().put<DeepLinkService>(service);
        ServiceRegistry::instance().put<DeepLinkServiceInterface>(service);
        settle();
        return *service;
    }
    void stop() {
        ServiceRegistry::instance().remove<DeepLinkServiceInterface>();
        ServiceRegistry::instance().remove<DeepLinkService>();
        service.reset();
    }

    // Static, with the stack and the code as parameters: these live in the coroutine frame,
    // whereas the captures of a lambda coroutine would depend on the lambda staying alive. The
    // stack itself must outlive the question.
    static QCoro::Task<bool> ask(DeepLinkStack* stack, QString code) {
        // Recorded before the delay, so a test can see that a question is open while its answer is
        // still pending.
        stack->asked << code;
        // Choices are used up from the front: with {false} the first question is declined and the
        // second, finding the list empty, is confirmed.
        const bool choice = stack->choices.isEmpty() || stack->choices.takeFirst();
        // Without a delay the coroutine does not suspend, and the answer is there as soon as the
        // question is asked. With one, the test has to advance the fake time.
        if (stack->confirmDelay.count() > 0) {
            QCoro::Task<> waiting = TimerService::instance().sleepFor(stack->confirmDelay);
            co_await waiting;
        }
        co_return choice;
    }

    // The link as the platform hands it over, as text.
    void open(const QString& link) { service->handle(link); }
    QString stored(const char* key) { return account.storage->getString(QString::fromLatin1(key)); }
    // Counts requests sent, whether or not an answer has come back; the test with the late answer
    // relies on this.
    int binds() const { return int(account.envelope.requestsTo(InviteApi::kBindPath).size()); }
    void settle() { account.settle(); }
    template <typename Done>
    bool waitFor(Done done) {
        return account.waitFor(done);
    }
    QStringList lines(const QString& text) const { return account.logged(text); }

    // Declared first and so destroyed last, because the invite requests are built on its API
    // object.
    AccountStack account;
    RecordingToasts toasts;
    std::shared_ptr<InviteApi> invites;
    std::shared_ptr<DeepLinkService> service;
    // Whether the presenter claims to have somewhere to show the question.
    bool screen = true;
    QList<bool> choices;
    // The codes asked about, in order. A test may clear it to count afresh.
    QStringList asked;
    std::chrono::milliseconds confirmDelay{0};
};

// One link and what must remain of it. An empty code or channel means that nothing is stored under
// that key.
struct LinkCase {
    // Becomes the suffix of the test's name, so GoogleTest needs it unique and made of letters,
    // digits or underscores.
    const char* name;
    QString link;
    QString code;
    QString channel;
    // The debug lines of the deep-link service, in order.
    QStringList lines;
};
}  // namespace

class DeepLinkLinksTest : public ::testing::TestWithParam<LinkCase> {};

// Runs signed out, which keeps storing apart from binding: a valid code ends up in storage and
// pending, but raises no question.
TEST_P(DeepLinkLinksTest, StoresWhatTheLinksKeyAsksAndNothingElse) {
    const LinkCase& c = GetParam();
    DeepLinkStack stack;
    DeepLinkService& links = stack.start();
    stack.open(c.link);
    stack.settle();
    EXPECT_EQ(stack.stored(DeepLinkService::kInviteCodeKey), c.code);
    // No pending code becomes an empty string here, so one expected value serves both the stored
    // and the pending check.
    EXPECT_EQ(links.pendingInviteCode().value_or(QString()), c.code);
    EXPECT_EQ(stack.stored(DeepLinkService::kChannelKey), c.channel);
    // Compares the full list of matching lines, so an extra or missing line fails the case as well
    // as a wrong one.
    EXPECT_EQ(stack.lines(QStringLiteral("deep-link ")), c.lines);
    // Signed out: nothing is asked.
    EXPECT_TRUE(stack.asked.isEmpty());
}

// The cases pin down limits and precedence. A code of 64 characters passes and 65 fails; codes
// refuse the dash and the underscore. With both parameters present, a channel link takes `ref` and
// a register link takes `channel`. A register link logs its channel but says nothing of its
// invite, valid or not, so for those cases only the stored code tells the difference. Values are
// checked after decoding: `a%20b%3Cc%3E` is refused as `a b<c>`.
INSTANTIATE_TEST_SUITE_P(
    Links, DeepLinkLinksTest,
    ::testing::Values(
        LinkCase{"invite64",
                 "veskvpn://invite?code=" + kCode64,
                 kCode64,
                 "",
                 {"[D] deep-link invite code stored: " + kCode64}},
        LinkCase{"invite65",
                 "veskvpn://invite?code=" + kCode64 + "x",
                 "",
                 "",
                 {"[D] deep-link invite code rejected: " + kCode64 + "x"}},
        LinkCase{"inviteDash", "veskvpn://invite?code=AB-12", "", "", {"[D] deep-link invite code rejected: AB-12"}},
        LinkCase{
            "inviteUnderscore", "veskvpn://invite?code=AB_12", "", "", {"[D] deep-link invite code rejected: AB_12"}},
        LinkCase{"openAsPath", "veskvpn:///open?code=AB12", "AB12", "", {"[D] deep-link invite code stored: AB12"}},
        LinkCase{"inviteWithoutCode", "veskvpn://invite", "", "", {}},
        LinkCase{"inviteWithEmptyCode", "veskvpn://invite?code=", "", "", {}},
        LinkCase{
            "channelPrefersRef", "veskvpn://channel?channel=c1&ref=r1", "", "r1", {"[D] deep-link channel stored: r1"}},
        LinkCase{"registerPrefersChannel",
                 "veskvpn://register?ref=r1&channel=c1",
                 "",
                 "c1",
                 {"[D] deep-link channel stored: c1"}},
        LinkCase{"registerValidInvite",
                 "veskvpn://register?invite=FRIEND2024&channel=c1",
                 "FRIEND2024",
                 "c1",
                 {"[D] deep-link channel stored: c1"}},
        LinkCase{"registerInvalidInvite",
                 "veskvpn://register?invite=FR-1&channel=c1",
                 "",
                 "c1",
                 {"[D] deep-link channel stored: c1"}},
        LinkCase{"channelOutsideTheAlphabet",
                 "veskvpn://channel?ref=a%20b%3Cc%3E",
                 "",
                 "",
                 {"[D] deep-link channel rejected: a b<c>"}},
        LinkCase{"channelTooLong",
                 "veskvpn://channel?ref=" + QString(65, u'c'),
                 "",
                 "",
                 {"[D] deep-link channel rejected: " + QString(65, u'c')}},
        LinkCase{"otherKey", "veskvpn://settings?code=AB12", "", "", {"[D] deep-link unhandled path: settings"}},
        // Keys match exactly, in the letter case the link was written in.
        LinkCase{"openInCapitals", "veskvpn://OPEN?code=AB12", "", "", {"[D] deep-link unhandled path: OPEN"}},
        LinkCase{"inviteCapitalised", "veskvpn://Invite?code=AB12", "", "", {"[D] deep-link unhandled path: Invite"}},
        LinkCase{"channelInCapitals", "veskvpn://CHANNEL?ref=r1", "", "", {"[D] deep-link unhandled path: CHANNEL"}},
        LinkCase{"registerAsCapitalisedPath",
                 "veskvpn:///Register?invite=FRIEND2024&channel=c1",
                 "",
                 "",
                 {"[D] deep-link unhandled path: Register"}},
        LinkCase{"inviteWithPortAndUser",
                 "veskvpn://someone@invite:99?code=AB12",
                 "AB12",
                 "",
                 {"[D] deep-link invite code stored: AB12"}},
        // The host is where the URI has it: a link without a scheme starts
        // with its authority, whatever a later "://" seems to say.
        LinkCase{"withoutSchemeAHostThenAnother",
                 "//skvpn://open?code=AB12",
                 "",
                 "",
                 {"[D] deep-link unhandled path: skvpn"}},
        LinkCase{"withoutSchemeTheOpenHost",
                 "//open://Open?code=AB12",
                 "AB12",
                 "",
                 {"[D] deep-link invite code stored: AB12"}},
        // The link is read as it came: a blank or line break at its end
        // belongs to the last parameter, which is then no code or channel.
        LinkCase{"codeEndingInALineBreak",
                 "veskvpn:///open?code=WELCOME\n",
                 "",
                 "",
                 {"[D] deep-link invite code rejected: WELCOME\n"}},
        LinkCase{"channelEndingInABlank", "veskvpn://channel?ref=r1 ", "", "", {"[D] deep-link channel rejected: r1 "}},
        LinkCase{"registerInviteEndingInATab",
                 "veskvpn://register?channel=c1&invite=FRIEND2024\t",
                 "",
                 "c1",
                 {"[D] deep-link channel stored: c1"}},
        // Without its scheme the text is a path whose first segment is the key.
        LinkCase{
            "blankBeforeTheLink", " veskvpn://invite?code=AB12", "", "", {"[D] deep-link unhandled path:  veskvpn:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Later channels are dropped whether they come by a register or a channel link, and without a
// second "stored" line. The first value also shows that a channel, unlike a code, may hold dots,
// underscores and dashes.
TEST(DeepLinkServiceTest, TheFirstChannelStaysForGood) {
    DeepLinkStack stack;
    stack.start();
    stack.open("veskvpn://channel?ref=first.one_1-a");
    stack.open("veskvpn://register?channel=second");
    stack.open("veskvpn://channel?ref=third");
    EXPECT_EQ(stack.stored(DeepLinkService::kChannelKey), "first.one_1-a");
    EXPECT_EQ(stack.lines("deep-link channel stored"), QStringList{"[D] deep-link channel stored: first.one_1-a"});
}

// Covers both ways a link arrives from the host, the call for the initial link and the event
// stream, and then a restart in which the first of them fails.
TEST(DeepLinkServiceTest, HandlesTheInitialLinkThenEveryLaterOneAndSurvivesStreamErrors) {
    DeepLinkStack stack;
    FakeNativeHost& host = stack.account.envelope.host;
    // Set before start(), because the service asks for the initial link while starting.
    host.answer(DeepLinkService::kMethodChannel, "getInitialLink", QStringLiteral("veskvpn://invite?code=FIRST1"));
    DeepLinkService& links = stack.start();
    EXPECT_EQ(links.pendingInviteCode(), "FIRST1");
    EXPECT_EQ(stack.lines("deep-link initial"), QStringList{"[D] deep-link initial: veskvpn://invite?code=FIRST1"});
    // Asserted rather than expected: the events sent below mean nothing without a listener.
    ASSERT_TRUE(host.isListening(DeepLinkService::kEventChannel));

    // The error comes before the event on purpose, so the second link shows that the subscription
    // is still working after it.
    host.emitError(DeepLinkService::kEventChannel, "STREAM", "hiccup");
    host.emitEvent(DeepLinkService::kEventChannel, QStringLiteral("veskvpn://invite?code=SECOND2"));
    EXPECT_EQ(stack.lines("deep-link stream error"), QStringList{"[W] deep-link stream error: STREAM: hiccup"});
    EXPECT_EQ(stack.lines("deep-link stream:"), QStringList{"[D] deep-link stream: veskvpn://invite?code=SECOND2"});
    EXPECT_EQ(links.pendingInviteCode(), "SECOND2");

    // A next run whose shell fails the initial-link call still listens, with the stored code pending.
    host.fail(DeepLinkService::kMethodChannel, "getInitialLink", "BROKEN", "no link today");
    DeepLinkService& again = stack.start();
    // The new service object has received no link, so this code can only come from storage.
    EXPECT_EQ(again.pendingInviteCode(), "SECOND2");
    EXPECT_EQ(stack.lines("getInitialLink failed").size(), 1);
    EXPECT_TRUE(host.isListening(DeepLinkService::kEventChannel));
}

// Follows one code through its whole life: stored while signed out, asked about once after the
// sign-in, sent, reported by a toast and removed.
TEST(DeepLinkServiceTest, ALinkWhileSignedOutWaitsAndOneConfirmationBindsItAfterTheSignIn) {
    DeepLinkStack stack;
    DeepLinkService& links = stack.start();
    stack.open(QStringLiteral("veskvpn://invite?code=") + FakeInviteBinding::kValidCode);
    stack.settle();
    EXPECT_TRUE(stack.asked.isEmpty());
    EXPECT_EQ(stack.binds(), 0);

    stack.account.signIn();
    // Counted after the sign-in, so that loads caused by the sign-in itself do not pass for the
    // reload expected after the bind.
    const int userLoads = int(stack.account.envelope.requestsTo("/api/v1/app/user/info").size());
    // Calls the late bind directly and runs it to its end, so the checks below need no further
    // waiting.
    stack.account.drive(links.bindPendingInvite());
    EXPECT_EQ(stack.asked, QStringList{FakeInviteBinding::kValidCode});
    EXPECT_EQ(stack.binds(), 1);
    EXPECT_EQ(stack.account.envelope.service.inviteBinding().bound().values(),
              QStringList{FakeInviteBinding::kValidCode});
    // Compares the whole list, so a second toast would fail here too.
    EXPECT_EQ(stack.toasts.shown, QStringList{"success: " + appText("invite.bind.success")});
    EXPECT_FALSE(links.pendingInviteCode());
    EXPECT_EQ(stack.stored(DeepLinkService::kInviteCodeKey), "");
    EXPECT_FALSE(links.binding());
    // The account's new state is loaded.
    EXPECT_GT(int(stack.account.envelope.requestsTo("/api/v1/app/user/info").size()), userLoads);

    // Nothing is left to ask.
    stack.account.drive(links.bindPendingInvite());
    // Still one question: the second call found no code and ended without asking.
    EXPECT_EQ(stack.asked.size(), 1);
}

namespace {
// One outcome of a bind started by a link: the user's choice and the service's answer go in; the
// toasts, the number of requests and the fate of the code come out.
struct BindCase {
    const char* name;
    QString code;
    bool confirm;
    // When empty, the fake service answers by its own rules for the code.
    std::optional<FakeAnswer> answer;
    // "<type>: <key>", the key translated when the test runs (a service
    // message stands for itself).
    QStringList toasts;
    // Zero for a declined question, since a refusal by the user must not reach the service.
    int binds;
    bool codeKept;
};
}  // namespace

class DeepLinkBindTest : public ::testing::TestWithParam<BindCase> {};

// Signs in before the start and opens one valid link, so the bind begins without a call from the
// test. Toasts, requests and the remaining code are then checked together.
TEST_P(DeepLinkBindTest, TheAnswerDecidesTheToastAndWhetherTheCodeStays) {
    const BindCase& c = GetParam();
    DeepLinkStack stack;
    stack.account.signIn();
    DeepLinkService& links = stack.start();
    // The scripted answer is meant for a single request; without one the fake's own rules apply.
    if (c.answer) stack.account.envelope.service.setAnswer(InviteApi::kBindPath, *c.answer, 1);
    stack.choices = {c.confirm};
    // A valid link of a signed-in user starts the bind itself.
    stack.open("veskvpn://invite?code=" + c.code);
    // Both conditions are needed: binding() is also false before the bind has begun, so the
    // recorded question proves that it took place.
    ASSERT_TRUE(stack.waitFor([&] { return !links.binding() && stack.asked.size() == 1; }));
    stack.settle();
    EXPECT_EQ(stack.asked, QStringList{c.code});
    EXPECT_EQ(stack.binds(), c.binds);
    QStringList expected;
    for (const QString& toast : c.toasts) {
        // For "success: invite.bind.gift" the separator is at 7, so the first 9 characters,
        // "success: ", stay as they are and "invite.bind.gift" is translated.
        const qsizetype split = toast.indexOf(QStringLiteral(": "));
        expected << toast.left(split + 2) + appText(toast.mid(split + 2));
    }
    EXPECT_EQ(stack.toasts.shown, expected);
    // Checked in storage and in the pending value, since the code must leave or stay in both.
    EXPECT_EQ(links.storedInviteCode().has_value(), c.codeKept);
    EXPECT_EQ(links.pendingInviteCode().has_value(), c.codeKept);
}

// In these four cases the code is spent, even when the user declines or the service refuses it,
// because each is a definite answer. The `boundAsText` case answers with the text "true" instead
// of a boolean, which must not count as a success. A bind that gets no answer at all has a test of
// its own below.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeepLinkBindTest,
    ::testing::Values(
        BindCase{"gift", FakeInviteBinding::kGiftCode, true, std::nullopt, {"success: invite.bind.gift"}, 1, false},
        BindCase{"declined", FakeInviteBinding::kValidCode, false, std::nullopt, {}, 0, false},
        BindCase{"boundAsText",
                 FakeInviteBinding::kValidCode,
                 true,
                 FakeAnswer::ok(FakeJson{{"bound", "true"}}),
                 {"info: invite.bind.rejected"},
                 1,
                 false},
        BindCase{"refused",
                 QStringLiteral("NOSUCHCODE"),
                 true,
                 std::nullopt,
                 {QStringLiteral("error: ") + FakeInviteBinding::kUnknownCodeMessage},
                 1,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing answer is not a refusal: the code stays stored, no toast appears, and a later attempt
// can still succeed.
TEST(DeepLinkServiceTest, ABindWithoutAnAnswerKeepsTheCodeForTheNextTrigger) {
    DeepLinkStack stack;
    stack.account.signIn();
    DeepLinkService& links = stack.start();
    FakeAnswer late = FakeAnswer::ok(FakeJson{{"bound", true}, {"gift", false}});
    // Far beyond the 21 seconds advanced below, so the fake cannot answer before the client gives
    // up.
    late.delay = 120s;
    stack.account.envelope.service.setAnswer(InviteApi::kBindPath, late, 1);
    stack.open(QStringLiteral("veskvpn://invite?code=") + FakeInviteBinding::kValidCode);
    // The request must be out before time moves; otherwise the advance would pass before the wait
    // for the answer has begun.
    ASSERT_TRUE(stack.waitFor([&] { return stack.binds() == 1; }));
    // The client's receive limit passes without an answer.
    stack.account.envelope.time->advance(21s);
    ASSERT_TRUE(stack.waitFor([&] { return !links.binding(); }));
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    EXPECT_EQ(links.storedInviteCode(), FakeInviteBinding::kValidCode);
    // With no toast, this log line is the trace the failed attempt leaves.
    EXPECT_EQ(stack.lines("invite late-bind rejected").size(), 1);

    // The next start asks again and binds.
    stack.account.drive(links.bindPendingInvite());
    // The second question finds no scripted choice and is confirmed, and the request gets the
    // fake's ordinary answer.
    EXPECT_EQ(stack.asked.size(), 2);
    EXPECT_FALSE(links.storedInviteCode());
}

// Two links arrive so close together that the second finds the first question still open. The
// questions must follow one another, and finishing the first must not discard the newer code.
TEST(DeepLinkServiceTest, ACodeArrivingDuringABindIsConfirmedAfterIt) {
    DeepLinkStack stack;
    stack.account.signIn();
    DeepLinkService& links = stack.start();
    // Keeps each question open until the fake time has moved by a second, which leaves room for
    // the second link.
    stack.confirmDelay = 1s;
    stack.open(QStringLiteral("veskvpn://invite?code=") + FakeInviteBinding::kValidCode);
    // Confirms that the first bind is already under way when the second link comes; without that
    // the test would not exercise the overlap.
    ASSERT_TRUE(links.binding());
    stack.open(QStringLiteral("veskvpn://invite?code=") + FakeInviteBinding::kGiftCode);
    // The second code is held back while the first question is open.
    EXPECT_EQ(stack.asked, QStringList{FakeInviteBinding::kValidCode});
    stack.account.envelope.time->advance(1s);
    ASSERT_TRUE(stack.waitFor([&] { return stack.asked.size() == 2; }));
    // The second question has a delay of its own, which starts only when it is asked, so time has
    // to move again.
    stack.account.envelope.time->advance(1s);
    ASSERT_TRUE(stack.waitFor([&] { return !links.binding() && stack.binds() == 2; }));
    stack.settle();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(stack.asked, (QStringList{FakeInviteBinding::kValidCode, FakeInviteBinding::kGiftCode}));
    // The first bind spent its code and left the newer one to the second.
    EXPECT_FALSE(links.storedInviteCode());
}

// A registration link that reaches a signed-in client waits for the next
// start, however often it comes; there it is asked once, and the service's
// answer (here: the account already has an inviter) spends the code, on
// disk too, so that no later start asks again.
TEST(DeepLinkServiceTest, ARegistrationLinkToASignedInClientIsAskedOnceAtTheNextStartAndSpentByTheAnswer) {
    // Three runs share this stack: the first binds an inviter and receives the registration link,
    // the second asks about its code, and the third finds nothing left.
    DeepLinkStack stack;
    stack.account.signIn();
    DeepLinkService& running = stack.start();
    // The account gets its inviter through an invite link, which binds at once.
    stack.open(QStringLiteral("veskvpn://invite?code=") + FakeInviteBinding::kValidCode);
    ASSERT_TRUE(stack.waitFor([&] { return !running.binding() && stack.binds() == 1; }));
    stack.settle();
    // Questions and toasts start afresh here, but the request log does not: the bind above still
    // counts, hence 1 and later 2 below.
    stack.asked.clear();
    stack.toasts.shown.clear();

    const QString link = QStringLiteral("veskvpn://register?invite=") + FakeInviteBinding::kGiftCode + "&channel=abc";
    stack.open(link);
    // The same link twice must leave one waiting code, not two questions.
    stack.open(link);
    stack.settle();
    EXPECT_TRUE(stack.asked.isEmpty());
    EXPECT_EQ(stack.binds(), 1);
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    // Waiting, though the user is signed in: unlike an invite link, a register link does not start
    // a bind.
    EXPECT_EQ(running.pendingInviteCode(), FakeInviteBinding::kGiftCode);

    // The next start: the boot's late bind.
    DeepLinkService& next = stack.start();
    // Read back from storage by a new service object, which has seen no link in this run.
    EXPECT_EQ(next.pendingInviteCode(), FakeInviteBinding::kGiftCode);
    stack.account.drive(next.bindPendingInvite());
    stack.settle();
    EXPECT_EQ(stack.asked, QStringList{FakeInviteBinding::kGiftCode});
    EXPECT_EQ(stack.binds(), 2);
    EXPECT_EQ(stack.toasts.shown, QStringList{QStringLiteral("error: ") + FakeInviteBinding::kAlreadyBoundMessage});
    EXPECT_FALSE(next.pendingInviteCode());
    // Loads the storage anew from its directory, so the checks see what was written out and not
    // what the running client holds in memory.
    const std::unique_ptr<LocalStorage> onDisk = LocalStorage::load(stack.account.envelope.support.path());
    EXPECT_FALSE(onDisk->contains(QString::fromLatin1(DeepLinkService::kInviteCodeKey)));
    // Spending the code leaves the channel of the same link in place.
    EXPECT_EQ(onDisk->getString(QString::fromLatin1(DeepLinkService::kChannelKey)), "abc");

    DeepLinkService& after = stack.start();
    EXPECT_FALSE(after.pendingInviteCode());
    stack.account.drive(after.bindPendingInvite());
    EXPECT_EQ(stack.asked.size(), 1);
    EXPECT_EQ(stack.binds(), 2);
}

// The user is signed in and the code is valid, so the missing screen is the one thing that stops
// the bind. The code stays stored for a later trigger.
TEST(DeepLinkServiceTest, WithoutAScreenTheCodeWaits) {
    DeepLinkStack stack;
    stack.account.signIn();
    // Set before the start and the link, so the service finds no screen at any point of the run.
    stack.screen = false;
    DeepLinkService& links = stack.start();
    stack.open("veskvpn://invite?code=AB12");
    stack.settle();
    EXPECT_TRUE(stack.asked.isEmpty());
    EXPECT_EQ(links.storedInviteCode(), "AB12");
}

// Three separate stacks cover a match that succeeds, one that gives way to a link's code, and one
// that takes too long. Each block ends its stack before the next begins, because the stacks
// install the same process-wide hooks.
TEST(DeepLinkServiceTest, TheAddressMatchRunsOncePerInstallAndNeverWaitsMoreThanFiveSeconds) {
    {
        DeepLinkStack stack;
        DeepLinkService& links = stack.start();
        stack.account.drive(links.prefetchInviteCodeByIpMatch());
        // The matched code has its own key, apart from the one for codes that come by link.
        EXPECT_EQ(stack.stored(DeepLinkService::kMatchCodeKey), "MATCH777");
        EXPECT_EQ(stack.lines("invite prefetched"), QStringList{"[I] invite prefetched via ip match: MATCH777"});
        stack.account.drive(links.prefetchInviteCodeByIpMatch());
        // The second call ended without a request, since the first had already used up the
        // attempt.
        EXPECT_EQ(stack.account.envelope.requestsTo(InviteApi::kMatchPath).size(), 1);
    }
    {
        // A deep-link code wins and the attempt is left for later.
        DeepLinkStack stack;
        DeepLinkService& links = stack.start();
        stack.open("veskvpn://invite?code=AB12");
        stack.account.drive(links.prefetchInviteCodeByIpMatch());
        EXPECT_TRUE(stack.account.envelope.requestsTo(InviteApi::kMatchPath).isEmpty());
        // The flag stays unset because no request was made, so a later call may still try.
        EXPECT_FALSE(stack.account.storage->getBool(DeepLinkService::kMatchAttemptedKey, false));
    }
    {
        DeepLinkStack stack;
        // One second longer than the limit, so the answer is still missing when the five seconds
        // are over.
        stack.account.envelope.service.inviteBinding().setMatchDelay(6s);
        DeepLinkService& links = stack.start();
        // A probe instead of drive(), because the test has to move the time while the task is
        // still pending.
        TaskProbe<void> matching(links.prefetchInviteCodeByIpMatch());
        // The request has to be under way first, so that the five seconds advanced below fall
        // within the wait for its answer.
        ASSERT_TRUE(
            stack.waitFor([&] { return stack.account.envelope.requestsTo(InviteApi::kMatchPath).size() == 1; }));
        stack.account.envelope.time->advance(5s);
        ASSERT_TRUE(stack.waitFor([&] { return matching.isDone(); }));
        // Nothing is stored from a match that was given up.
        EXPECT_EQ(stack.stored(DeepLinkService::kMatchCodeKey), "");
        EXPECT_EQ(stack.lines("invite ip match skipped").size(), 1);
        // The next start does not ask again.
        DeepLinkService& next = stack.start();
        stack.account.drive(next.prefetchInviteCodeByIpMatch());
        // An attempt that ran out of time counts as the one attempt, even after a restart.
        EXPECT_EQ(stack.account.envelope.requestsTo(InviteApi::kMatchPath).size(), 1);
    }
}
