#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

// Bytes that do not compress, the same for the same seed.
inline QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = char(generator.bounded(256));
    return bytes;
}

// Writes a file and dates its last change `age` seconds back.
inline QString writeDatedFile(const QString& path, const QByteArray& bytes, qint64 age = 0) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    // Written out first: the flush at closing would date it now.
    file.flush();
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age), QFileDevice::FileModificationTime);
    return path;
}
