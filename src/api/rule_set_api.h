#pragma once

#include "core/wire_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

// The service's rule-set paths: the manifest of tags and digests, and the
// download of one rule-set file through the API.
class RuleSetApi {
public:
    static constexpr char kManifestPath[] = "/api/v1/app/rule-set/manifest";
    static constexpr char kDownloadPath[] = "/api/v1/app/rule-set/download";

    explicit RuleSetApi(ApiClient& api);

    // The answer's "data" list of {"tag", "sha256", …}; anything but a list
    // reads as the empty list.
    QCoro::Task<WireJson> manifest();
    // The file's bytes, from base64 "data"."content". StateError "Invalid
    // rule-set download response for <tag>" when "data" is no object or the
    // content is no strict base64 (letters of the alphabet only, in groups
    // of four, the padding whole and only at the end, no stray bits),
    // "Empty rule-set content for <tag>" when it is empty or absent.
    QCoro::Task<QByteArray> download(QString tag);

private:
    ApiClient& m_api;
};
