/*
 * Writes each message to standard error as one timestamped line and flushes it; notice and error
 * give the same output, with no level marked.
 */
#include "helper_log.h"

#include <QDateTime>

#include <unistd.h>
#include <cstdio>

void HelperLog::notice(const QString& message) {
    error(message);
}

void HelperLog::error(const QString& message) {
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() +
                            " com.veskvpn.veskvpn.helper[" + QByteArray::number(getpid()) + "]: " + message.toUtf8() +
                            "\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
