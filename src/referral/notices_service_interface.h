#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <functional>

class QObject;

// What the home loads and the home screen need of the notices: the refresh
// (at most once every 30 s; a younger one is joined) and how many notices
// are unread since their last change. The notice service implements it and
// is registered under this type as well.
class NoticesServiceInterface {
public:
    virtual ~NoticesServiceInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
    virtual int popupNoticeCount() const = 0;
    // Calls `listener` after every change of the popup-notice count while
    // `context` lives; the connection ends the subscription.
    virtual QMetaObject::Connection subscribePopupNoticeChanges(QObject* context, std::function<void()> listener) = 0;
};
