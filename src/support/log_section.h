#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One source of a debug-log bundle: a log file (with its path) or a text
// handed in (the core's recent lines, the report header).
struct LogSection {
    QString name;
    QByteArray bytes;
    // None for the sources that are not log files of the logs directory.
    std::optional<QString> path;
};
