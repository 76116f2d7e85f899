// The upgrade check's reader: the answer of "/api/v1/app/upgrade/check" read
// by the real UpgradeApi, UpgradeRepository and UpgradeController (the
// update on offer, its artifact list and release notes, and the TV
// releases), then the forced-update rule of each update strategy, where a
// direct image counts only when it can be fetched and checked. Invariants:
// the check never fails its caller; it offers an update exactly when the
// answer is well typed throughout and "has_update" is true; the artifacts
// are those with a url, in order, and the notes only lines with text; the
// TV releases change only with a readable answer, keep only releases with a
// channel and no platform facts; a release and an artifact read back equal
// from what they write.

#include "account/account_json.h"
#include "fuzz_app.h"
#include "fuzz_json.h"
#include "support/channel_release.h"
#include "support/upgrade_api.h"
#include "support/upgrade_artifact.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_info.h"
#include "support/upgrade_repository.h"

#include <QRegularExpression>
#include <QUrl>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <initializer_list>

namespace {

struct Stack : FuzzApiStack {
    UpgradeApi api{*client};
    UpgradeRepository repository{api};
    UpgradeController controller{repository};
};

Stack* g_stack = nullptr;

bool texts(const WireJson& object, std::initializer_list<const char*> members) {
    return std::all_of(members.begin(), members.end(), [&](const char* m) { return textOrNull(object, m); });
}

bool kindOrNull(const WireJson& object, const char* member, bool (WireJson::*is)() const noexcept) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || (value.*is)();
}

bool listOf(const WireJson& object, const char* member, const std::function<bool(const WireJson&)>& reads) {
    const WireJson& list = jsonMember(object, member);
    if (list.is_null()) return true;
    return list.is_array() && std::all_of(list.begin(), list.end(), [&](const WireJson& element) {
               return element.is_object() && reads(element);
           });
}

bool artifactsRead(const WireJson& object, bool withPlatformFacts) {
    return listOf(object, "artifacts", [&](const WireJson& artifact) {
        return texts(artifact, {"type", "url", "sha256"}) &&
               (!withPlatformFacts || texts(artifact, {"arch", "format"}));
    });
}

bool tvReads(const WireJson& data) {
    return listOf(data, "tv", [](const WireJson& release) {
        return texts(release, {"channel", "version", "min_version"}) && artifactsRead(release, false);
    });
}

bool updateReads(const WireJson& data) {
    if (!kindOrNull(data, "latest", &WireJson::is_object) || !kindOrNull(data, "force_update", &WireJson::is_boolean) ||
        !textOrNull(data, "current_version"))
        return false;
    const WireJson& latest = jsonMember(data, "latest");
    if (!artifactsRead(latest, true) || !texts(latest, {"version", "min_version", "official_web"})) return false;
    const WireJson& changelog = jsonMember(latest, "changelog");
    if (!changelog.is_array()) return true;
    return std::all_of(changelog.begin(), changelog.end(), [](const WireJson& line) {
        return line.is_object() && textOrNull(line, "text") && kindOrNull(line, "highlight", &WireJson::is_boolean);
    });
}

// A direct image the client can fetch and check: an absolute https address
// with a host and a SHA-256 of 64 hexadecimal digits.
bool checkableImage(const UpgradeInfo& info) {
    static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return std::any_of(info.artifacts.begin(), info.artifacts.end(), [](const UpgradeArtifact& artifact) {
        const QUrl url(artifact.url, QUrl::StrictMode);
        return artifact.type == u"direct" && artifact.sha256 && digest.match(*artifact.sha256).hasMatch() &&
               url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
    });
}

void checkInfo(const UpgradeInfo& info, const WireJson& data) {
    const WireJson& latest = jsonMember(data, "latest");
    const WireJson& artifacts = jsonMember(latest, "artifacts");
    qsizetype withUrl = 0;
    if (artifacts.is_array())
        for (const WireJson& artifact : artifacts) withUrl += jsonString(artifact, "url").isEmpty() ? 0 : 1;
    FUZZ_CHECK(info.artifacts.size() == withUrl, "the artifacts are not those with a url");
    for (const UpgradeArtifact& artifact : info.artifacts) {
        FUZZ_CHECK(!artifact.url.isEmpty(), "an artifact without a url");
        FUZZ_CHECK(UpgradeArtifact::fromJson(artifact.toJson()) == artifact, "an artifact that does not read back");
        FUZZ_CHECK(info.firstArtifactOf(artifact.type) != nullptr, "an artifact its type does not find");
    }
    for (const ChangelogLine& line : info.changelog) FUZZ_CHECK(!line.text.trimmed().isEmpty(), "a blank note kept");
    FUZZ_CHECK(info.forceUpdate == (jsonMember(data, "force_update") == WireJson(true)), "the forced flag");
    const bool web = info.hasOfficialWeb();
    const bool direct = checkableImage(info) || info.firstArtifactOf(QStringLiteral("pan"));
    FUZZ_CHECK(UpgradeController::isForcedApplicable(info, UpdateStrategy::downloadAndRun) == (direct || web),
               "the forced rule of a direct download");
    FUZZ_CHECK(UpgradeController::isForcedApplicable(info, UpdateStrategy::appstore) ==
                   (info.firstArtifactOf(QStringLiteral("appstore")) || web),
               "the forced rule of the app store");
    FUZZ_CHECK(UpgradeController::isForcedApplicable(info, UpdateStrategy::playstore) ==
                   (info.firstArtifactOf(QStringLiteral("playstore")) || web),
               "the forced rule of the play store");
}

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    g_stack->answer->setBytes(QByteArray(bytes.constData(), bytes.size()));
    const QList<ChannelRelease> before = g_stack->controller.tvReleases();

    std::optional<UpgradeInfo> info;
    readsOrFailsWith<NothingThrown>("UpgradeController::check",
                                    [&] { info = finishTask(g_stack->controller.check(), "the upgrade check"); });

    const WireJson answer = decodeLikeTheTransport(bytes);
    const WireJson& dataMember = jsonMember(answer, "data");
    const WireJson body = dataMember.is_object() ? dataMember : WireJson::object();
    const bool readable = (dataMember.is_null() || dataMember.is_object()) && tvReads(body) &&
                          kindOrNull(body, "has_update", &WireJson::is_boolean);
    const bool update = readable && !dataMember.is_null() && jsonMember(body, "has_update") == WireJson(true);
    FUZZ_CHECK(info.has_value() == (update && updateReads(body)), "an update offered against its answer");
    if (info) checkInfo(*info, body);

    const QList<ChannelRelease>& releases = g_stack->controller.tvReleases();
    if (!dataMember.is_object() || !tvReads(body))
        FUZZ_CHECK(releases == before, "TV releases from an unreadable answer");
    for (const ChannelRelease& release : releases) {
        FUZZ_CHECK(!release.channel.isEmpty(), "a TV release without a channel");
        FUZZ_CHECK(ChannelRelease::fromJson(release.toJson()) == release, "a TV release that does not read back");
        for (const UpgradeArtifact& artifact : release.artifacts)
            FUZZ_CHECK(!artifact.url.isEmpty() && !artifact.arch && !artifact.format, "a TV artifact's facts");
    }
    return 0;
}
