/*
 * Ends onboarding in three steps that do not wait for one another's result.
 */
#include "home/onboarding.h"

#include "core/app_navigator.h"
#include "core/async.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "platform/telemetry.h"

void completeOnboarding() {
    // Without registered storage the flag is not stored, yet the event and the navigation still
    // follow.
    if (auto* storage = ServiceRegistry::instance().find<LocalStorage>())
        fireAndForget(storage->write(QString::fromLatin1(kOnboardingDoneKey), true));
    Telemetry::instance().logEvent(QString::fromLatin1(kOnboardingCompleteEvent));
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->replaceAll(QStringLiteral("/splash"));
}
