#pragma once

#include "fake_answer.h"

#include <QObject>
#include <QString>

class FakeService;

// The fake service's memory on disk, for `make run`: the accounts, the
// sessions and the registered devices of its earlier starts, so that a
// client that signed in comes back signed in after both were restarted (a
// service that no longer knows the client's device ends its session). Read
// once at start, then written, readable by the user alone, after every
// request that changed it.
class FakeStateFile : public QObject {
    Q_OBJECT

public:
    FakeStateFile(FakeService& service, QString path, QObject* parent = nullptr);

    // Takes up the file when there is one; false when it holds no memory of
    // the service, which then starts afresh and writes over it.
    bool load();
    // Writes the memory when it differs from what the file holds.
    bool save();

    static FakeJson memoryOf(FakeService& service);

private:
    FakeService& m_service;
    QString m_path;
    FakeJson m_written;
};
