#pragma once

#include <QString>

#include <memory>

// What the platform tells about the device and the installed package.
struct DeviceFacts {
    QString osRelease;
    QString computerName;
    QString modelIdentifier;
};

struct PackageFacts {
    QString version;
    QString buildNumber;
};

// Reads device and package information. The device registration and the
// heartbeat read it through the process-wide instance, which tests replace.
class DeviceFactsReader {
public:
    virtual ~DeviceFactsReader() = default;
    // Throws when the platform cannot say.
    virtual DeviceFacts device() const = 0;
    virtual PackageFacts package() const = 0;

    // The installed reader; the system one unless a test installed another.
    static const DeviceFactsReader& instance();
    // nullptr restores the system reader.
    static void setInstance(const DeviceFactsReader* info);
};

// Linux: the OS release from QSysInfo, the host name as the computer name,
// the DMI product name as the model identifier ("unknown" when unreadable),
// the application version and the build number set at build time.
class SystemDeviceFactsReader final : public DeviceFactsReader {
public:
    static constexpr char kDmiProductName[] = "/sys/devices/virtual/dmi/id/product_name";

    DeviceFacts device() const override;
    PackageFacts package() const override;
};
