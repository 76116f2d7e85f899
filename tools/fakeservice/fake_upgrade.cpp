/*
 * Answers the update check with an offer shaped by the current mode. answer() matches the path,
 * validates the body and then returns either the replacement set with setData() or what data()
 * builds. data() derives the offered version from the client's own and takes addresses and digests
 * from the stored artifacts. The mode decides which artifacts appear, how the direct one is
 * described and whether the update is forced.
 */
#include "fake_upgrade.h"

#include "fake_texts.h"

namespace {
FakeJson changelog() {
    FakeJson lines = FakeJson::array();
    lines.push_back({{"text", fakeDemoText("在屏蔽常用端口的网络上连接更快",
                                           "Faster connections on networks that block the usual ports")},
                     {"highlight", true}});
    lines.push_back(
        {{"text", fakeDemoText("节点列表会记住你上次打开的分组", "The node list remembers the group you opened last")},
         {"highlight", false}});
    // This entry has no "highlight" key, so the list shows a client the three cases: true, false
    // and absent.
    lines.push_back({{"text", fakeDemoText("修复退出登录时打开托盘菜单导致的崩溃",
                                           "Fixes a crash when the tray menu opened during sign-out")}});
    return lines;
}

// The TV list depends on neither the mode nor the client's version. One release is a direct file
// with a digest, the other a "pan" page without one.
FakeJson tvReleases(const FakeUpgrade::Artifacts& artifacts) {
    FakeJson releases = FakeJson::array();
    releases.push_back({{"channel", "android_tv"},
                        {"version", "2.1.0"},
                        {"min_version", "2.0.0"},
                        {"artifacts", FakeJson::array({{{"type", "direct"},
                                                        {"url", artifacts.tvHttpsUrl.toStdString()},
                                                        {"sha256", artifacts.tvSha256.toStdString()}}})}});
    releases.push_back(
        {{"channel", "fire_tv"},
         {"version", "2.0.4"},
         {"min_version", "1.9.0"},
         {"artifacts", FakeJson::array({{{"type", "pan"}, {"url", (artifacts.pageBaseUrl + "/tv").toStdString()}}})}});
    return releases;
}
// The next minor version above the client's ("5.2.1" → "5.3.0"), so a
// person at `make run` is offered something newer than what runs.
std::string nextVersion(const QString& current) {
    const QStringList parts = current.split(QLatin1Char('.'));
    bool major = false;
    bool minor = false;
    if (parts.size() >= 2) {
        const int a = parts[0].toInt(&major);
        const int b = parts[1].toInt(&minor);
        // Both parts must be whole numbers. "5" has too few parts and "5.2-beta" fails on its
        // second, so both fall through to kLatestVersion.
        if (major && minor) return QStringLiteral("%1.%2.0").arg(a).arg(b + 1).toStdString();
    }
    return FakeUpgrade::kLatestVersion;
}
}  // namespace

std::optional<FakeAnswer> FakeUpgrade::answer(const FakeRequest& request) const {
    if (request.path != QLatin1StringView(kCheckPath)) return std::nullopt;
    // A sealed request carries its body already opened in `opened`; a plain one is parsed here.
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (!body.is_object() || !body.contains("platform") || !body["platform"].is_string() ||
        !body.contains("current_version") || !body["current_version"].is_string())
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED",
                                 FakeText::required(QStringLiteral("platform, current_version"),
                                                    "platform and current_version are required texts"));
    // The replacement is used after validation, so a request without its two texts still gets 422
    // while one is set.
    if (m_data) return FakeAnswer::ok(*m_data);
    return FakeAnswer::ok(data(QString::fromStdString(body["current_version"].get<std::string>())));
}

FakeJson FakeUpgrade::data(const QString& currentVersion) const {
    const bool forced = m_mode == Mode::forced || m_mode == Mode::forcedAppStoreOnly;
    FakeJson artifacts = FakeJson::array();
    std::optional<std::string> officialWeb = (m_artifacts.pageBaseUrl + "/download").toStdString();
    if (m_mode == Mode::forcedAppStoreOnly) {
        artifacts.push_back({{"type", "appstore"}, {"url", "https://apps.apple.com/app/id0000000000"}});
        // Without a value, "official_web" is sent as null further down, which leaves the client no
        // page to open.
        officialWeb.reset();
    } else {
        // Built key by key because "sha256" depends on the mode: missingDigest leaves the key out
        // entirely, while the "pan" artifact below sends it as null.
        FakeJson direct = FakeJson::object();
        direct["type"] = "direct";
        direct["url"] =
            (m_mode == Mode::plainHttpUrl ? m_artifacts.imageHttpUrl : m_artifacts.imageHttpsUrl).toStdString();
        if (m_mode == Mode::wrongDigest)
            direct["sha256"] = std::string(64, 'a');
        else if (m_mode != Mode::missingDigest)
            direct["sha256"] = m_artifacts.imageSha256.toUpper().toStdString();
        direct["arch"] = "universal";
        direct["format"] = "dmg";
        artifacts.push_back(std::move(direct));
        artifacts.push_back({{"type", "pan"},
                             {"url", (m_artifacts.pageBaseUrl + "/mirror/1").toStdString()},
                             {"sha256", nullptr},
                             {"arch", "universal"},
                             {"format", "dmg"}});
    }
    const std::string version = nextVersion(currentVersion);
    FakeJson latest = FakeJson::object();
    latest["version"] = version;
    // A forced offer raises the minimum to the offered version: a client at 5.2.1 is offered 5.3.0
    // with minimum 5.3.0, so it is below the minimum.
    latest["min_version"] = forced ? version : "1.2.0";
    latest["official_web"] = officialWeb ? FakeJson(*officialWeb) : FakeJson();
    latest["changelog"] = changelog();
    latest["artifacts"] = std::move(artifacts);

    FakeJson data = FakeJson::object();
    // In mode none just this flag changes; "latest" is still filled with a newer version, so a
    // client has to go by the flag.
    data["has_update"] = m_mode != Mode::none;
    data["force_update"] = forced;
    data["current_version"] = currentVersion.toStdString();
    data["latest"] = std::move(latest);
    data["tv"] = tvReleases(m_artifacts);
    return data;
}

std::optional<FakeUpgrade::Mode> FakeUpgrade::modeNamed(const QString& name) {
    // Names match exactly, including case. A new Mode needs a row here before it can be chosen by
    // name.
    static const std::pair<const char*, Mode> kNames[] = {
        {"none", Mode::none},
        {"optional", Mode::optional},
        {"forced", Mode::forced},
        {"forced_appstore_only", Mode::forcedAppStoreOnly},
        {"wrong_digest", Mode::wrongDigest},
        {"missing_digest", Mode::missingDigest},
        {"plain_http_url", Mode::plainHttpUrl},
    };
    for (const auto& [text, mode] : kNames)
        if (name == QLatin1StringView(text)) return mode;
    return std::nullopt;
}
