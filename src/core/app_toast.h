#pragma once

#include "core/core_enums.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

class AppToastVisibility;

// Where toasts appear: the root window's overlay. The interface layer
// implements it; AppToast only decides what is shown and for how long.
class AppToastOverlay {
public:
    virtual ~AppToastOverlay() = default;
    // Puts a toast card on top of the overlay and answers it. The card
    // follows `visibility` and takes it over as its child.
    virtual QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility* visibility) = 0;
    // Takes the card off the overlay at once.
    virtual void removeToast(QObject* entry) = 0;
};

// The one app-wide toast: at most one is shown; a new one replaces it at
// once. Its display time grows with the text's length.
class AppToast {
public:
    static constexpr std::chrono::milliseconds kFadeDuration{180};

    // Finds the overlay for a context object (nullptr: the app's root).
    using OverlayFinder = std::function<AppToastOverlay*(const QObject* context)>;
    static void setOverlayFinder(OverlayFinder finder);

    // Does nothing for a blank text; the text itself is shown as given.
    static void show(const QString& text, AppToastType type, const QObject* context = nullptr);
    static void info(const QString& text) { show(text, AppToastType::info); }
    static void warning(const QString& text) { show(text, AppToastType::warning); }
    static void error(const QString& text) { show(text, AppToastType::error); }
    static void success(const QString& text, const QObject* context = nullptr) {
        show(text, AppToastType::success, context);
    }

    // How long a toast of this text and type stays before it fades: 2.4 s
    // plus 60 ms per UTF-16 unit beyond 20 (at most 90 of them), at least
    // 5 s for warnings and errors, at most 8 s.
    static std::chrono::milliseconds displayTime(const QString& text, AppToastType type);

    // The card on screen (also while it fades), or nullptr.
    static QObject* currentEntry();
};

// AppToast::error with the failure's text for the user.
void showErrorToast(const std::exception_ptr& error);
