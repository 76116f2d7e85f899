#pragma once

#include "fake_answer.h"

#include <QObject>
#include <QString>

class FakeService;

// The fake service's memory on disk, for `make run`: all it held at its
// earlier starts (the accounts with their plans, balances and logs, the
// sessions and registered devices, the orders and wallets, the gift cards
// redeemed, tickets and withdrawals, invites and inviters, activities,
// check-ins, notices and queued events), so that what a person did is still
// there after a restart and a client that signed in comes back signed in
// (a service that no longer knows the client's device ends its session).
// Read once at start, then written whole (a complete new file replaces the
// old), readable by the user alone, after every request or control command
// that changed it.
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
    // What the file holds, members in name order (for comparing).
    nlohmann::json m_written;
};
