/*
 * Plays back a scripted secret store. Each operation first logs itself, then waits out its
 * scripted delay, then throws its scripted failure, and only then touches the items. A failed
 * removal therefore leaves them as they were, and the log keeps the order in which calls began. A
 * delay sleeps on the installed timer service and ends only when that service moves on.
 */
#include "support/fake_legacy_secret_store.h"

#include "core/timer_service.h"

#include <stdexcept>

QString FakeLegacySecretStore::optionText(OptionSet options) {
    return options == OptionSet::afterFirstUnlockThisDeviceOnly ? QStringLiteral("afterFirstUnlock")
                                                                : QStringLiteral("whenUnlocked");
}

QCoro::Task<std::optional<QString>> FakeLegacySecretStore::read(QString name, OptionSet options) {
    calls.append(QStringLiteral("read ") + optionText(options) + u' ' + name);
    if (readDelays.contains(name)) co_await TimerService::instance().sleepFor(readDelays.value(name));
    if (readFailures.contains(name)) throw std::runtime_error(readFailures.value(name).toStdString());
    // Looked up after the delay, so changes made while the read slept are seen; an option set
    // without items gets an empty map.
    const QMap<QString, QString>& stored = items[options];
    if (!stored.contains(name)) co_return std::nullopt;
    co_return stored.value(name);
}

QCoro::Task<> FakeLegacySecretStore::remove(QString name, OptionSet options) {
    calls.append(QStringLiteral("remove ") + optionText(options) + u' ' + name);
    if (removeDelay.count() > 0) co_await TimerService::instance().sleepFor(removeDelay);
    if (removeFailures.contains(name)) throw std::runtime_error(removeFailures.value(name).toStdString());
    items[options].remove(name);
}

QCoro::Task<> FakeLegacySecretStore::removeAll(OptionSet options) {
    calls.append(QStringLiteral("removeAll ") + optionText(options));
    if (removeAllDelays.contains(options)) co_await TimerService::instance().sleepFor(removeAllDelays.at(options));
    if (removeAllFailures.contains(options)) throw std::runtime_error(removeAllFailures.at(options).toStdString());
    items[options].clear();
}
