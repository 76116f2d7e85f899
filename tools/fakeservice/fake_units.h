#pragma once

#include <QtGlobal>

// The units the service's records count in: lengths of time in seconds,
// traffic in bytes. The files of the fake service take them with a
// using-declaration, so every one of them means the same constant.
namespace FakeUnits {
inline constexpr qint64 kMinute = 60;
inline constexpr qint64 kHour = 3'600;
inline constexpr qint64 kDay = 86'400;
inline constexpr qint64 kGiB = 1'073'741'824;
}  // namespace FakeUnits
