/*
 * Shows one toast at a time and runs its life through two timers. show() finds an overlay, removes
 * the previous card, inserts the new one and starts the dismiss timer. When that fires, dismiss()
 * clears the visibility flag so the card fades, and a second timer removes the card after
 * kFadeDuration. The state sits in one static CurrentToast, whose serial lets a late callback
 * notice that its toast was replaced.
 */
#include "core/app_toast.h"

#include "core/app_log.h"
#include "core/app_toast_visibility.h"
#include "core/neighbour_services.h"
#include "core/timer_service.h"

#include <algorithm>

namespace {
constexpr int kFreeLength = 20;
constexpr int kMaxExtraLength = 90;
constexpr std::chrono::milliseconds kBaseTime{2400};
constexpr std::chrono::milliseconds kPerExtraUnit{60};
constexpr std::chrono::milliseconds kAlertMinimum{5000};
constexpr std::chrono::milliseconds kMaximum{8000};

struct CurrentToast {
    AppToastOverlay* overlay = nullptr;
    // Becomes null by itself when the card is destroyed elsewhere, so removeCurrent() does not
    // hand the overlay a dangling pointer.
    QPointer<QObject> entry;
    TimerService::Id dismissTimer = 0;
    // The timer service the dismiss timer runs on: an id of a replaced
    // service must not cancel an unrelated timer of the current one.
    quint64 timerGeneration = 0;
    // Counts up with each toast and is not reset by removeCurrent(), so an old callback cannot
    // match a newer toast.
    quint64 serial = 0;
};

CurrentToast& current() {
    static CurrentToast toast;
    return toast;
}

AppToast::OverlayFinder& finder() {
    static AppToast::OverlayFinder find;
    return find;
}

void removeCurrent() {
    CurrentToast& toast = current();
    if (toast.dismissTimer != 0 && toast.timerGeneration == TimerService::instanceGeneration())
        TimerService::instance().cancel(toast.dismissTimer);
    toast.dismissTimer = 0;
    if (toast.entry && toast.overlay) toast.overlay->removeToast(toast.entry);
    toast.entry = nullptr;
    toast.overlay = nullptr;
}

void dismiss(quint64 serial, QPointer<AppToastVisibility> visibility) {
    if (visibility) visibility->setShown(false);
    // The fade is not cancelled by a newer toast; the serial check keeps its
    // end from removing the toast that replaced this one.
    TimerService::instance().singleShot(AppToast::kFadeDuration, [serial] {
        if (current().serial == serial && current().entry) removeCurrent();
    });
}
}  // namespace

void AppToast::setOverlayFinder(OverlayFinder find) {
    finder() = std::move(find);
}

void AppToast::show(const QString& text, AppToastType type, const QObject* context) {
    if (text.trimmed().isEmpty()) return;
    AppToastOverlay* overlay = finder() ? finder()(context) : nullptr;
    if (!overlay) {
        AppLog::debug(QStringLiteral("[AppToast] no overlay available — message dropped: ") + text);
        return;
    }
    // Comes after the text and overlay checks, so a dropped message leaves the toast on screen
    // alone.
    removeCurrent();
    auto* visibility = new AppToastVisibility;
    QObject* entry = overlay->insertToast(text, type, visibility);
    // If the overlay has not adopted the flag, the card becomes its parent here and deletes it
    // along with itself.
    if (!visibility->parent()) visibility->setParent(entry);
    CurrentToast& toast = current();
    toast.overlay = overlay;
    toast.entry = entry;
    const quint64 serial = ++toast.serial;
    QPointer<AppToastVisibility> watched(visibility);
    toast.timerGeneration = TimerService::instanceGeneration();
    toast.dismissTimer = TimerService::instance().singleShot(displayTime(text, type), [serial, watched] {
        // The timer has fired, so its id is cleared; a removeCurrent() during the fade then has
        // nothing to cancel.
        if (current().serial == serial) current().dismissTimer = 0;
        dismiss(serial, watched);
    });
}

std::chrono::milliseconds AppToast::displayTime(const QString& text, AppToastType type) {
    const int extra = std::clamp(static_cast<int>(text.size()) - kFreeLength, 0, kMaxExtraLength);
    const bool alert = type == AppToastType::warning || type == AppToastType::error;
    const auto base = alert ? kAlertMinimum : kBaseTime;
    // A text of 50 units has 30 extra: 2400 + 30 * 60 = 4200 ms, raised to 5000 for a warning or
    // error.
    return std::clamp(kBaseTime + kPerExtraUnit * extra, base, kMaximum);
}

QObject* AppToast::currentEntry() {
    return current().entry;
}

void showErrorToast(const std::exception_ptr& error) {
    AppToast::error(NeighbourServices::errorMessage(error));
}
