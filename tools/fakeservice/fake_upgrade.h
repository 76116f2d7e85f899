#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The service's update check: "/api/v1/app/upgrade/check" takes
// {"platform", "current_version"} (both texts) and answers "data" with
// "has_update", "force_update", "current_version", "latest" (version,
// min_version, official_web, changelog, artifacts) and the TV releases
// "tv". The offer follows the mode; the artifacts point at the artifact
// server whose addresses and digests it is given.
class FakeUpgrade {
public:
    static constexpr char kCheckPath[] = "/api/v1/app/upgrade/check";
    // Offered when the client's version is not "major.minor…"; otherwise the
    // next minor version above it.
    static constexpr char kLatestVersion[] = "1.5.0";

    enum class Mode {
        // No update; the TV releases are still listed.
        none,
        // An update that may wait (what `make run` offers).
        optional,
        forced,
        // Forced, with only an "appstore" artifact and no official web page.
        forcedAppStoreOnly,
        // The direct artifact names another file's digest.
        wrongDigest,
        // The direct artifact carries no "sha256".
        missingDigest,
        // The direct artifact's url is plain http.
        plainHttpUrl,
    };

    struct Artifacts {
        QString imageHttpsUrl = QStringLiteral("https://downloads.veskvpn.example/downloads/VeskVPN-1.5.0.dmg");
        QString imageHttpUrl = QStringLiteral("http://downloads.veskvpn.example/downloads/VeskVPN-1.5.0.dmg");
        QByteArray imageSha256 = QByteArray(64, '0');
        QString tvHttpsUrl = QStringLiteral("https://downloads.veskvpn.example/downloads/VeskTV-2.1.0.apk");
        QByteArray tvSha256 = QByteArray(64, '0');
        // The download and official pages the browser opens.
        QString pageBaseUrl = QStringLiteral("https://www.veskvpn.example");
    };

    std::optional<FakeAnswer> answer(const FakeRequest& request) const;

    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    void setArtifacts(Artifacts artifacts) { m_artifacts = std::move(artifacts); }
    const Artifacts& artifacts() const { return m_artifacts; }
    // Replaces the whole "data" of the answer while set (tests of odd answers).
    void setData(std::optional<FakeJson> data) { m_data = std::move(data); }

    // The "data" the current mode answers for `currentVersion`.
    FakeJson data(const QString& currentVersion) const;
    // A mode by its name in the control socket ("none", "optional", "forced",
    // "forced_appstore_only", "wrong_digest", "missing_digest", "plain_http_url").
    static std::optional<Mode> modeNamed(const QString& name);

private:
    Mode m_mode = Mode::optional;
    Artifacts m_artifacts;
    std::optional<FakeJson> m_data;
};
