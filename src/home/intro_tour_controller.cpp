/*
 * Keeps the running flag in memory and the done flag in local storage, so only the latter outlives
 * the process.
 */
#include "home/intro_tour_controller.h"

#include "core/async.h"
#include "core/local_storage.h"

IntroTourController::IntroTourController(LocalStorage& storage, QObject* parent)
    : QObject(parent), m_storage(storage) {}

void IntroTourController::setActive(bool active) {
    // Setting the same value again emits nothing, so listeners see changes only.
    if (m_active == active) return;
    m_active = active;
    emit activeChanged(active);
}

bool IntroTourController::shouldShow() const {
    return !m_storage.getBool(QString::fromLatin1(kDoneKey), false);
}

void IntroTourController::markDone() {
    fireAndForget(m_storage.write(QString::fromLatin1(kDoneKey), true));
}
