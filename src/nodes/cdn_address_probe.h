#pragma once

#include "nodes/cdn_sampling.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// A candidate that answered the TCP ping, with its connect time.
struct CdnPingResult {
    CdnCandidate candidate;
    int latencyMs = 0;
};

// The raw request of a download, read from the provider's speed-test URL.
struct CdnDownloadRequest {
    // The URL's host, without its port: the Host line, the TLS server name
    // and the name the certificate is verified against.
    QString host;
    bool tls = false;
    // The URL's own port, else 443 for "https" and 80 otherwise.
    quint16 port = 80;
    // The path ("/" when empty), then "?" and the query when the URL has one.
    QByteArray target;

    // "GET <target> HTTP/1.1\r\nHost: <host>\r\nConnection: close\r\n\r\n".
    QByteArray bytes() const;
    // None for a URL that does not parse or has no host.
    static std::optional<CdnDownloadRequest> fromUrl(const QString& url);
};

// Measures CDN candidate addresses from the client's own network, outside
// any tunnel and without the proxy core: a TCP connect to the ping port
// gives the latency, a raw HTTP/1.1 download of the provider's speed-test
// URL sent straight to the address gives the speed. TLS downloads send the
// URL's host as the server name and verify the certificate against it.
class CdnAddressProbe {
public:
    static constexpr int kPingGroup = 50;
    static constexpr std::chrono::milliseconds kPingTimeout{2000};
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    static constexpr std::chrono::milliseconds kTlsTimeout{4000};
    static constexpr std::chrono::milliseconds kHardLimit{8000};
    static constexpr std::chrono::milliseconds kSlowCheck{3000};
    static constexpr qint64 kWarmUpBytes = 2'097'152;
    static constexpr qint64 kStopBytes = 20'971'520;
    static constexpr qint64 kSlowBytes = 1'048'576;

    struct Settings {
        // 443; the override moves it for loopback runs.
        quint16 pingPort = 443;
        // Authorities trusted besides the system's (only an override has any).
        QList<QSslCertificate> extraCaCertificates;

        static Settings fromDeployment();
    };

    // What the probes read of the run that drives them, and tell it.
    struct Hooks {
        // Checked before each ping group and before and after a download's connect.
        std::function<bool()> stopRequested;
        // After each ping group: candidates finished, candidates in all.
        std::function<void(int done, int total)> pingProgress;
        // While a download runs: the way to end it at once with the speed so
        // far; an empty function when it has ended.
        std::function<void(std::function<void()> cancel)> setCancelSpeedTest;
    };

    explicit CdnAddressProbe(Settings settings = Settings::fromDeployment(), Hooks hooks = {});

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Pings in groups of 50 side by side, the next group once the whole group
    // has ended; answers the candidates that connected, in candidate order.
    QCoro::Task<QList<CdnPingResult>> tcpPingAll(QList<CdnCandidate> candidates);
    // None when the connect fails or takes more than 2 s.
    QCoro::Task<std::optional<CdnPingResult>> tcpPing(CdnCandidate candidate);
    // The download speed in Mbit/s as measured (0 when nothing could be
    // measured); never fails.
    QCoro::Task<double> speedTestAddress(QString address, QString url);

private:
    QCoro::Task<double> download(QString address, QString url);
    bool stopRequested() const;

    Settings m_settings;
    Hooks m_hooks;
};
