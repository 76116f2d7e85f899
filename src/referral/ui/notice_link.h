#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// The link handler of a notice body: asks first ("profile.external_link.*",
// the link's host shown as plain text under the message), then hands the
// address to the desktop. An address that is not openableWebLink does
// nothing but a debug line; a failed launch is logged. Completes when done.
QCoro::Task<> openNoticeLink(QString address);
