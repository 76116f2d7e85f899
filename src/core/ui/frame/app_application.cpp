/*
 * Wraps Qt's event delivery so that an exception from a handler becomes an error report naming the
 * event and its receiver.
 */
#include "core/ui/frame/app_application.h"

#include "core/error_reporting.h"

#include <QEvent>
#include <QMetaEnum>

namespace {
QString deliveryContext(const QObject* receiver, const QEvent* event) {
    // Null for a type number without a name in the enum, such as an application's own event type;
    // the number is reported then.
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    QString context = QStringLiteral("while delivering ") +
                      (type ? QString::fromLatin1(type) : QString::number(int(event->type()))) +
                      QStringLiteral(" to ") +
                      (receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("nothing"));
    if (receiver && !receiver->objectName().isEmpty()) context += QStringLiteral(" '") + receiver->objectName() + u'\'';
    return context;
}
}  // namespace

AppApplication::AppApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool AppApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // std::current_exception() has to be called inside the catch block, where the exception is
        // still the one being handled.
        reportToolkitError(ToolkitErrorDetails{std::current_exception(), deliveryContext(receiver, event), {}, {}});
        return false;
    }
}

#include "moc_app_application.cpp"
