#pragma once

#include <QCoro/QCoroTask>

// Opens the notice `id` (the notice row of an activity's detail): from the
// list, or after one refresh when it is not there, marked read as its
// dialog opens; when it is still missing, or the notices service is not
// registered, the notification centre opens instead.
QCoro::Task<> openNoticeById(qint64 id);

// Installs the notices service's presenter of the interface kit: the urgent
// notice as the shared question dialog with the notice's body, "common.ok"
// and "common.dontShowAgain" (see NoticesUi).
void installNoticesUi();
