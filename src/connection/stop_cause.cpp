/*
 * Translates a tunnel provider's loosely typed stop answer into a reason name, a source and
 * whether the stop was expected. parseStopCause checks the shape, reads the number and looks both
 * name and expectation up in one table. Answers it cannot read give a default StopCause.
 */
#include "connection/stop_cause.h"

#include <array>
#include <cmath>
#include <optional>

namespace {

// An entry's position in the table is its reason number, so entries must not be reordered: 1 is
// userInitiated and 15 is sleep.
struct StopReason {
    const char* name;
    bool expected;
};

// The tunnel provider's stop reasons by number ("superceded" as the platform spells it).
constexpr std::array<StopReason, 18> kStopReasons{{
    {"none", false},
    {"userInitiated", true},
    {"providerFailed", false},
    {"noNetworkAvailable", false},
    {"unrecoverableNetworkChange", false},
    {"providerDisabled", true},
    {"authenticationCanceled", false},
    {"configurationFailed", false},
    {"idleTimeout", true},
    {"configurationDisabled", true},
    {"configurationRemoved", true},
    {"superceded", true},
    {"userLogout", true},
    {"userSwitch", true},
    {"connectionFailed", false},
    {"sleep", true},
    {"appUpdate", true},
    {"internalError", false},
}};

std::optional<qint64> integerOf(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::Double: {
            // Numbers that crossed a JSON bridge arrive as doubles.
            const double number = value.toDouble();
            // Accepts whole numbers only: 5.0 becomes 5, while 5.5, infinity and NaN give none.
            // The bound keeps the value where doubles hold integers exactly.
            if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
                return qint64(number);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

QString stopReasonName(qint64 raw) {
    if (raw >= 0 && raw < qint64(kStopReasons.size())) return QString::fromLatin1(kStopReasons[std::size_t(raw)].name);
    // Numbers outside 0 to 17 keep their value in the name, so 42 becomes "raw_42"; they count as
    // unexpected.
    return QStringLiteral("raw_") + QString::number(raw);
}

bool isExpectedStopReason(qint64 raw) {
    return raw >= 0 && raw < qint64(kStopReasons.size()) && kStopReasons[std::size_t(raw)].expected;
}

StopCause parseStopCause(const QVariant& answer) {
    const int type = answer.metaType().id();
    if (type != QMetaType::QVariantMap && type != QMetaType::QVariantHash) return {};
    const QVariantMap map = answer.toMap();
    const std::optional<qint64> raw = integerOf(map.value(QStringLiteral("raw")));
    if (!raw) return {};
    const QVariant src = map.value(QStringLiteral("src"));
    const QString text = src.metaType().id() == QMetaType::QString ? src.toString() : QString();
    // An unknown or non-text source becomes "none" without discarding the reason, which needs only
    // a readable number.
    const QString source = (text == u"provider" || text == u"file") ? text : QStringLiteral("none");
    return {stopReasonName(*raw), source, isExpectedStopReason(*raw)};
}
