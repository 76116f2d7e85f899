/*
 * Answers device and package questions from Qt's system information, a DMI file and a build-time
 * macro, through a replaceable process-wide reader.
 */
#include "platform/device_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#ifndef VESK_BUILD_NUMBER
#define VESK_BUILD_NUMBER ""
#endif

namespace {
const DeviceFactsReader* g_installed = nullptr;

QString readModelIdentifier() {
    QFile file(QString::fromLatin1(SystemDeviceFactsReader::kDmiProductName));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    // Reads at most 256 bytes and trims the surrounding whitespace; a blank name counts as
    // unknown, like an unreadable file.
    const QString name = QString::fromUtf8(file.read(256)).trimmed();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}
}  // namespace

const DeviceFactsReader& DeviceFactsReader::instance() {
    static const SystemDeviceFactsReader system;
    // Checked on each call, so a replacement applies at once; it is not owned and must outlive its
    // use.
    return g_installed ? *g_installed : system;
}

void DeviceFactsReader::setInstance(const DeviceFactsReader* info) {
    g_installed = info;
}

DeviceFacts SystemDeviceFactsReader::device() const {
    DeviceFacts facts;
    facts.osRelease = QSysInfo::prettyProductName();
    facts.computerName = QSysInfo::machineHostName();
    facts.modelIdentifier = readModelIdentifier();
    return facts;
}

PackageFacts SystemDeviceFactsReader::package() const {
    return PackageFacts{QCoreApplication::applicationVersion(), QStringLiteral(VESK_BUILD_NUMBER)};
}
