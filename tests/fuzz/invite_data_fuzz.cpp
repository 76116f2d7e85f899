// The invite programme's readers: the codes and statistics of
// "/api/v1/app/invite/fetch", a page of commissions of
// "/api/v1/app/invite/details", the build state of
// "/api/v1/app/invite-build/status" and the builds a trigger answers, read by
// the real InviteApi and InviteRepository; then what the invite page makes
// of them (the build section's choices, download labels, the share link of
// each code). Invariants: the overview and the commissions skip elements
// that are no object and fail only for a code's "code" that is no text; one
// record per object element, in order; the statistics are the list's first
// five numbers; builds keep only ids above 0 with a platform, and a status
// or trigger answer fails exactly for builds that are no list of objects;
// the choices hold one entry per platform in the fixed order, and a share
// link carries the code as its one "code" value.

#include "fuzz_app.h"
#include "referral/invite.h"
#include "referral/invite_api.h"
#include "referral/invite_build.h"
#include "referral/invite_build_choices.h"
#include "referral/invite_repository.h"
#include "referral/invite_share.h"

#include <QUrl>
#include <QUrlQuery>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    InviteApi api{*client};
    InviteRepository repository{api};
};

Stack* g_stack = nullptr;

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// "data" as the API hands it on: the member when it is an object, else an empty object.
WireJson dataObject(const WireJson& answer) {
    const WireJson& data = jsonMember(answer, "data");
    return data.is_object() ? data : WireJson::object();
}

qsizetype objectsIn(const WireJson& list) {
    if (!list.is_array()) return 0;
    return qsizetype(std::count_if(list.begin(), list.end(), [](const WireJson& e) { return e.is_object(); }));
}

bool buildsRead(const WireJson& builds) {
    if (builds.is_null()) return true;
    return builds.is_array() &&
           std::all_of(builds.begin(), builds.end(), [](const WireJson& e) { return e.is_object(); });
}

void checkShare(const InviteCode& code, const std::optional<QString>& base) {
    const QString url = inviteShareUrl(base, code.code);
    inviteShareText(code.code, url);
    const QString trimmed = base.value_or(QString()).trimmed();
    const QUrl parsed(url);
    // A base that is no valid address in strict parsing is answered as it is.
    if (code.code.isEmpty() || trimmed.isEmpty() || !QUrl(trimmed, QUrl::StrictMode).isValid()) return;
    FUZZ_CHECK(QUrlQuery(parsed).allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded) ==
                   QStringList{code.code},
               "a share link whose code is not the code");
}

void checkOverview(const WireJson& answer, const std::optional<QString>& base) {
    InviteOverview overview;
    const bool read = readsOrFailsCleanly("InviteRepository::fetchOverview", [&] {
        overview = finishTask(g_stack->repository.fetchOverview(), "the invite overview");
    });
    const WireJson data = dataObject(answer);
    const WireJson& codes = jsonMember(data, "codes");
    const bool readable = !codes.is_array() || std::all_of(codes.begin(), codes.end(), [](const WireJson& e) {
        const WireJson& code = jsonMember(e, "code");
        return !e.is_object() || code.is_null() || code.is_string();
    });
    FUZZ_CHECK(read == readable, "the invite overview read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(overview.codes.size() == objectsIn(codes), "one code per object element");
    const WireJson& stat = jsonMember(data, "stat");
    for (int i = 0; i < 5; ++i) {
        const bool number = stat.is_array() && size_t(i) < stat.size() && stat.at(size_t(i)).is_number();
        if (!number) FUZZ_CHECK(overview.stats.values[size_t(i)] == 0, "a statistic from something that is no number");
    }
    for (const InviteCode& code : std::as_const(overview.codes)) checkShare(code, base);
    overview.stats.withAvailableReducedBy(overview.stats.available());
}

void checkDetails(const WireJson& body) {
    InviteDetailsPage page;
    readsOrFailsWith<NothingThrown>("InviteRepository::fetchDetailsPage", [&] {
        page = finishTask(g_stack->repository.fetchDetailsPage(1), "a commission page");
    });
    const WireJson& data = jsonMember(body, "data");
    FUZZ_CHECK(page.items.size() == objectsIn(data), "one commission per object element");
    if (!jsonMember(body, "total").is_number()) FUZZ_CHECK(page.total == page.items.size(), "the commissions' total");
    for (const InviteDetail& detail : std::as_const(page.items))
        if (detail.inviteCode) FUZZ_CHECK(*detail.inviteCode == detail.inviteCode->trimmed(), "an untrimmed code");
}

void checkBuilds(const QList<InviteBuild>& builds) {
    for (const InviteBuild& build : builds) {
        FUZZ_CHECK(build.id > 0 && !build.platform.isEmpty(), "a build kept without an id or platform");
        inviteBuildDownloadLabel(build);
        inviteBuildPlatformName(build.platform);
    }
}

void checkBuildInfo(const WireJson& answer, const std::optional<QString>& appVersion, const QStringList& ticked) {
    InviteBuildInfo info;
    const bool read = readsOrFailsCleanly("InviteRepository::loadBuildInfo", [&] {
        info = finishTask(g_stack->repository.loadBuildInfo(7), "the build state");
    });
    const WireJson data = dataObject(answer);
    FUZZ_CHECK(read == buildsRead(jsonMember(data, "builds")), "the build state read or failed against its answer");
    if (!read) return;
    checkBuilds(info.builds);
    for (auto it = info.buildableVersions.begin(); it != info.buildableVersions.end(); ++it)
        FUZZ_CHECK(jsonMember(jsonMember(data, "buildable_versions"), it.key().toStdString()).is_string(),
                   "a buildable version that is no text");
    for (const bool triggering : {false, true}) {
        const InviteBuildChoices choices = InviteBuildChoices::derive(info, appVersion, ticked, triggering);
        FUZZ_CHECK(choices.platforms.size() == inviteBuildPlatforms().size(), "one choice per platform");
        for (qsizetype i = 0; i < choices.platforms.size(); ++i) {
            const InviteBuildPlatformChoice& choice = choices.platforms.at(i);
            FUZZ_CHECK(choice.platform == inviteBuildPlatforms().at(i), "the platforms out of their order");
            for (const InviteBuild& build : choice.downloads())
                FUZZ_CHECK(build.status == InviteBuildStatus::completed && build.platform == choice.platform,
                           "a download that is no completed build of its platform");
            checkBuilds(choice.current);
        }
        if (triggering) FUZZ_CHECK(!choices.triggerEnabled, "a trigger enabled while one runs");
    }
}

void checkTrigger(const WireJson& answer) {
    QList<InviteBuild> builds;
    const bool read = readsOrFailsCleanly("InviteRepository::triggerBuilds", [&] {
        builds = finishTask(g_stack->repository.triggerBuilds(7, QStringLiteral("1.2.0"), inviteBuildPlatforms()),
                            "a build trigger");
    });
    FUZZ_CHECK(read == buildsRead(jsonMember(dataObject(answer), "builds")),
               "the trigger read or failed against its answer");
    if (read) checkBuilds(builds);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::optional<QString> base =
        input.ConsumeBool() ? std::optional<QString>(QString::fromStdString(input.ConsumeRandomLengthString(128)))
                            : std::nullopt;
    const std::optional<QString> appVersion =
        input.ConsumeBool() ? std::optional<QString>(QString::fromStdString(input.ConsumeRandomLengthString(16)))
                            : std::nullopt;
    QStringList ticked;
    for (const QString& platform : inviteBuildPlatforms())
        if (input.ConsumeBool()) ticked << platform;
    const QByteArray details = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray status = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray trigger = bytesOf(input.ConsumeRandomLengthString(1024));
    const QByteArray overview = bytesOf(input.ConsumeRemainingBytesAsString());
    FuzzAnswer& answer = *g_stack->answer;
    answer.setBytesFor(QString::fromLatin1(InviteApi::kFetchPath), overview);
    answer.setBytesFor(QString::fromLatin1(InviteApi::kDetailsPath), details);
    answer.setBytesFor(QString::fromLatin1(InviteApi::kBuildStatusPath), status);
    answer.setBytesFor(QString::fromLatin1(InviteApi::kBuildTriggerPath), trigger);
    checkOverview(decodeLikeTheTransport(overview), base);
    checkDetails(decodeLikeTheTransport(details));
    checkBuildInfo(decodeLikeTheTransport(status), appVersion, ticked);
    checkTrigger(decodeLikeTheTransport(trigger));
    return 0;
}
