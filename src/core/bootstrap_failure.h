#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// What a failed start left behind for the next one: the thrown error's type
// name and whether the user has reset the local data since.
struct BootstrapFailureRecord {
    QString errorType;
    bool reset = false;

    bool operator==(const BootstrapFailureRecord& other) const = default;
};

inline constexpr char kBootstrapFailureFileName[] = "bootstrap_failure.txt";

// Where the marker lives: the application-support directory, else a private
// directory of this user under the system's temporary directory (made with
// mode 700 and used only while it is a real directory of this user that
// nobody else can enter); none when neither is available.
std::optional<QString> bootstrapFailureFile();

// Writes "<type name>\n0". Every marker operation swallows its errors.
void recordBootstrapFailure(const std::exception_ptr& error);
// None without a marker, with an empty first line, or on any error.
std::optional<BootstrapFailureRecord> readBootstrapFailure();
// Rewrites the marker as "<recorded type or unknown>\n1".
void markBootstrapReset();
void clearBootstrapFailure();
// After a successful start: logs a leftover marker and deletes it. Never fails.
QCoro::Task<> noteRecoveredBootstrap();
