#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>

// The system resolver with a deadline of the client's own: QHostInfo has
// none, so a lookup still running when the limit passes is aborted. An IP
// literal answers itself (QHostInfo would start a reverse lookup for it).
// Throws NetworkFailure ("failed host lookup: …") when the name does not
// resolve and TimeoutError when the limit passes.
QCoro::Task<QList<QHostAddress>> lookupHostAddresses(QString host, std::chrono::milliseconds limit);
