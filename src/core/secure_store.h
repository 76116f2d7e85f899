#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EncryptedStore;

// The client's secrets (session token, saved credentials, device identity)
// over the encrypted store. Every call waits for its queued operation and
// fails with StorageUnavailableException. UI thread only.
class SecureStore : public QObject {
    Q_OBJECT

public:
    static constexpr char kAuthToken[] = "auth_token";
    static constexpr char kSavedCredentials[] = "saved_credentials";
    static constexpr char kDeviceId[] = "app_device_id";
    static constexpr char kDeviceSecret[] = "app_device_secret";
    static constexpr char kDeviceSecretVersion[] = "app_device_secret_ver";

    // Every secret name in use, in the order the legacy import walks them.
    static QStringList secretNames();

    explicit SecureStore(std::shared_ptr<EncryptedStore> store, QObject* parent = nullptr);
    ~SecureStore() override;

    // The secret, or none when there is none.
    QCoro::Task<std::optional<QString>> read(QString name);
    QCoro::Task<> write(QString name, QString value);
    // Deletes a secret (the trailing underscore only dodges the keyword).
    QCoro::Task<> delete_(QString name);
    QCoro::Task<> deleteAuthToken();

    const std::shared_ptr<EncryptedStore>& encryptedStore() const { return m_store; }

private:
    std::shared_ptr<EncryptedStore> m_store;
};

// Builds the store over the application-support directory and the platform's
// legacy secret storage. Does no input or output: the first operation
// prepares the store. `freshInstall` skips the one-time legacy import.
std::unique_ptr<SecureStore> openSecureStore(bool freshInstall);
