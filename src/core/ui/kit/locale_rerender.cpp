#include "core/ui/kit/locale_rerender.h"

#include "core/app_settings_controller.h"

#include <QApplication>
#include <QEvent>

void rerenderWidgetsOnLocaleChange(AppSettingsController& settings, QObject* context) {
    QObject::connect(&settings, &AppSettingsController::localeChanged, context ? context : qApp, [] {
        // The application hands it on to every window and each window to its children.
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
    });
}
