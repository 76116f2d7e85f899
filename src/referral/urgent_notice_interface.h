#pragma once

#include <QCoro/QCoroTask>

// What the boot needs of the notices: the site configuration's urgent
// notice, shown once. The notice service implements it and is registered
// under this type as well.
class UrgentNoticeInterface {
public:
    virtual ~UrgentNoticeInterface() = default;
    // Shows the urgent notice unless the same one was dismissed before;
    // completes when it is closed or when there is none.
    virtual QCoro::Task<> showUrgentNoticeOnce() = 0;
};
