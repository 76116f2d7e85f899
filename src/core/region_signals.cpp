/*
 * Turns the native side's answer, or else a locale name, into region hints. fetchRegionSignals
 * runs invokeSignals under a time limit and logs its exceptions by kind instead of passing them
 * on. A failed call leaves the answer an invalid QVariant, so a failure and an answer that is not
 * a map both end in the locale fallback.
 */
#include "core/region_signals.h"

#include "core/app_log.h"
#include "core/async.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"

#include <QLocale>
#include <QStringList>

namespace {

// Missing, non-text and blank values all become nullopt, so callers need not check for empty text.
std::optional<QString> trimmedText(const QVariantMap& answer, const char* name) {
    const QVariant value = answer.value(QString::fromLatin1(name));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The platform's locale name as the C library sees it ("en_US.UTF-8").
QString platformLocaleName() {
    // The order is the C library's own precedence: LC_ALL overrides LC_MESSAGES, which overrides
    // LANG. An empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) return value;
    }
    return QLocale::system().name();
}

QCoro::Task<QVariant> invokeSignals() {
    NativeHost* host = NativeHost::instance();
    // Without a host the exception is the one fetchRegionSignals already catches for an
    // unimplemented channel, so this case reaches the locale fallback as well.
    if (!host)
        throw NotImplementedException(QString::fromLatin1(NativeHost::kDeviceRegionChannel),
                                      QStringLiteral("getSignals"));
    QCoro::Task<QVariant> call =
        host->methodChannel(QString::fromLatin1(NativeHost::kDeviceRegionChannel)).invoke(QStringLiteral("getSignals"));
    co_return co_await call;
}

}  // namespace

RegionSignals RegionSignals::fromAnswer(const QVariantMap& answer) {
    RegionSignals result;
    if (std::optional<QString> region = trimmedText(answer, "region")) result.region = region->toUpper();
    result.timezone = trimmedText(answer, "timezone");
    result.languageTag = trimmedText(answer, "language_tag");
    if (std::optional<QString> sim = trimmedText(answer, "sim_country")) result.simCountry = sim->toLower();
    const QVariant suspected = answer.value(QStringLiteral("vpn_suspected"));
    // Only a real bool counts. toBool alone would also turn the text "true" or the number 1 into
    // true.
    result.vpnSuspected = suspected.typeId() == QMetaType::Bool && suspected.toBool();
    return result;
}

RegionSignals RegionSignals::fromLocaleName(const QString& localeName) {
    RegionSignals result;
    QString normalised = localeName;
    // One separator lets a single split do: "en_US.UTF-8" becomes "en", "US" and "UTF-8". The
    // search starts at index 1 to skip the language and takes the first part of two upper-case
    // letters, so "zh_Hant_TW" gives "TW" and plain "C" gives no region.
    normalised.replace(u'.', u'_');
    const QStringList parts = normalised.split(u'_');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.size() == 2 && part == part.toUpper() && part.at(0).isLetter() && part.at(1).isLetter()) {
            result.region = part;
            break;
        }
    }
    AppLog::debug("[region] deviceRegion fallback: localeName=" + localeName + " → " + result.region.value_or("null"));
    // Everything from the first dot on is dropped, so "en_US.UTF-8" gives "en-US". An empty name
    // leaves the tag unset.
    QString tag = localeName.section(u'.', 0, 0);
    tag.replace(u'_', u'-');
    if (!tag.isEmpty()) result.languageTag = tag;
    return result;
}

QCoro::Task<RegionSignals> fetchRegionSignals() {
    QVariant answer;
    try {
        // A native side that never answers must not hold up the boot or a registration.
        QCoro::Task<QVariant> call = withTimeout(invokeSignals(), kRegionSignalsTimeout);
        answer = co_await call;
    } catch (const NotImplementedException& error) {
        AppLog::debug("[region] signals channel not implemented: " + QString::fromUtf8(error.what()));
    } catch (const TimeoutError& error) {
        AppLog::warn("[region] signals channel timed out after " +
                     QString::number(std::chrono::duration_cast<std::chrono::seconds>(error.after()).count()) +
                     "s, using the locale");
    } catch (const std::exception& error) {
        AppLog::warn("[region] signals channel failed: " + QString::fromUtf8(error.what()));
    }
    if (answer.typeId() == QMetaType::QVariantMap) co_return RegionSignals::fromAnswer(answer.toMap());
    co_return RegionSignals::fromLocaleName(platformLocaleName());
}
