#pragma once

#include "core/wire_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <chrono>

class MethodChannel;

// The Linux stand-in for the native proxy core's share of "vesk/vpn": it
// holds the seal key the service seals node credentials for, answers the
// key's id ("getSealKeyId"), and measures nodes for real ("ping.run",
// "speedtest.run"): it opens each outbound's sealed dial information, dials
// the node over TCP and times a small request, or a paced download, through
// it. It dials only loopback addresses (127.0.0.0/8, ::1) unless its
// settings allow others, and never logs an opened payload.
//
// Sealed payload: {"v": 1, "e": <key id>, "c": base64(nonce | ciphertext |
// tag)}, AES-256-GCM over the compact JSON {"server", "port"} with the
// associated data "vesk-core-seal/v1|" + key id + "|" + the decimal node id.
class StandInCore {
public:
    struct Settings {
        QString keyId;
        // 32 bytes; without a key every sealed payload fails to open.
        QByteArray key;
        bool allowOutsideLoopback = false;
        // One timed round: connect, request, first answer line.
        std::chrono::milliseconds roundTimeout{5000};
        // A speed test reads for at most this long.
        std::chrono::milliseconds speedTestDuration{10000};

        // From $VESK_CORE_SEAL_KEY_FILE (a JSON file {"key_id", "key": base64})
        // and $VESK_CORE_ALLOW_OUTSIDE ("1" allows outside destinations).
        // Without the file the core has no key and answers an empty id.
        static Settings fromEnvironment();
        // Throws std::runtime_error when the file is missing or malformed.
        static Settings fromKeyFile(const QString& path);
    };

    static constexpr char kAadPrefix[] = "vesk-core-seal/v1|";

    explicit StandInCore(Settings settings);

    void registerOn(MethodChannel& vpnChannel);

    QCoro::Task<QVariant> getSealKeyId(QVariantMap args);
    // {"outboundsJson", "configJson", "rounds"} → one {"ms"} or {"ms": -1,
    // "error"} per outbound, in order; the outbounds run side by side.
    QCoro::Task<QVariant> pingRun(QVariantMap args);
    // {"outboundJson", "url", "maxBytes"} → {"speed_bps", "downloaded_bytes", "duration_ms"}, plus "error" on failure.
    QCoro::Task<QVariant> speedTestRun(QVariantMap args);

    struct DialTarget {
        QString host;
        quint16 port = 0;
    };
    // The outbound's node address ("address_override" replaces the opened
    // server); throws std::runtime_error when the payload does not open or the
    // destination is refused.
    DialTarget dialTargetOf(const WireJson& outbound) const;
    bool isAllowedDestination(const QString& host) const;
    // "localhost" and literal addresses in 127.0.0.0/8 or ::1; never another name.
    static bool isLoopbackDestination(const QString& host);

private:
    QCoro::Task<QVariant> pingOutbound(WireJson outbound, int rounds);

    Settings m_settings;
};
