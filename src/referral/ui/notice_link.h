#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// The address a notice link may open: an absolute http or https URL with a
// host; none for anything else (other schemes, the client's own scheme,
// relative or malformed addresses).
std::optional<QUrl> openableNoticeLink(const QString& address);

// The link handler of a notice body: asks first ("profile.external_link.*",
// the link's host shown as plain text under the message), then hands the
// address to the desktop. An address that is not openableNoticeLink does
// nothing but a debug line; a failed launch is logged. Completes when done.
QCoro::Task<> openNoticeLink(QString address);
