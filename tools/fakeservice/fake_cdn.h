#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QList>
#include <QString>

#include <optional>

// The CDN side of the service: "/api/v1/app/cdn/ip-ranges" answers the
// providers (on loopback ranges, some addresses blocked), and
// "/api/v1/app/cdn/report" takes every report (the service keeps the
// requests; FakeService::cdnReports reads them).
class FakeCdn {
public:
    static constexpr char kIpRangesPath[] = "/api/v1/app/cdn/ip-ranges";
    static constexpr char kReportPath[] = "/api/v1/app/cdn/report";

    // Each {"key", "cidrs", "blocked_ips", "speed_test_url"}.
    FakeJson providers = FakeJson::array();

    // The answer of a path this side serves; none for any other path.
    std::optional<FakeAnswer> answer(const FakeRequest& request) const;

    // Two providers as `make run` serves them: "cloudflare" over https on
    // 127.0.1.0/26 (and its IPv4-mapped IPv6 form), "gcore" over plain http on
    // 127.0.2.0/26, each with two blocked addresses; their speed-test URLs name
    // the given ports.
    static FakeJson loopbackProviders(quint16 tlsPort, quint16 plainPort);
    // The speed-test host names of loopbackProviders, for the certificate.
    static QStringList speedTestHosts();
};
