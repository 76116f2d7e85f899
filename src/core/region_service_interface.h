#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// What the API code needs of the region detection. The region service
// implements it and is registered under this type as well, so the device
// metadata and the heartbeat can reach it without depending on it.
class RegionServiceInterface {
public:
    virtual ~RegionServiceInterface() = default;

    // The country of the last verdict, else the stored one; none when neither.
    virtual std::optional<QString> currentCountry() const = 0;
    // How the last verdict was reached ("override", "sticky", "region", …); none when unknown.
    virtual std::optional<QString> source() const = 0;
    // The service's country override; none or an empty code clears it.
    virtual QCoro::Task<> applyServerOverride(std::optional<QString> code) = 0;
};
