#pragma once

#include "core/service_registry.h"
#include "referral/invite_match_interface.h"
#include "support/deep_link_service_interface.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <optional>

class LocalStorage;

// The links of the client's own URL scheme: the link that started it and
// every later one, read from the native shell's deep-link channels. A link
// carries an invite code (kept until it is bound to the signed-in account
// after the user confirms it), a distribution channel (kept for good, sent at
// the device registration), or both. It also fetches, once per install, the
// invite code the service matches to the device's address before anybody
// signs in. Nothing here fails for a caller.
class DeepLinkService : public QObject,
                        public RegistryLifecycle,
                        public DeepLinkServiceInterface,
                        public InviteMatchInterface {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> pendingInviteCode READ pendingInviteCode NOTIFY pendingInviteCodeChanged)
    Q_PROPERTY(bool binding READ binding NOTIFY bindingChanged)

public:
    static constexpr char kInviteCodeKey[] = "deep_link.invite_code";
    static constexpr char kChannelKey[] = "deep_link.channel";
    static constexpr char kMatchAttemptedKey[] = "invite.match_attempted";
    static constexpr char kMatchCodeKey[] = "invite.ip_match_code";
    // The native side: "getInitialLink" and the stream of later links.
    static constexpr char kMethodChannel[] = "vesk/deep_links";
    static constexpr char kEventChannel[] = "vesk/deep_links/events";
    static constexpr std::chrono::seconds kMatchLimit{5};
    // A stored channel: 1 to 64 of letters, digits, ".", "_" and "-".
    static constexpr qsizetype kMaxChannelLength = 64;

    explicit DeepLinkService(LocalStorage& storage, QObject* parent = nullptr);
    ~DeepLinkService() override;

    // The pending code from storage, then start() without waiting.
    void onInit() override;
    // Stops listening to later links.
    void onClose() override;

    // The initial link, then the stream of later ones.
    QCoro::Task<> start();
    // Dispatches a link, given as its text, by its key: the host as written
    // (keys compare exactly, in their letter case), else the first path segment.
    void handle(const QString& link);
    void storeInviteCode(const QUrlQuery& parameters);
    void handleChannel(const QUrlQuery& parameters);
    void handleRegister(const QUrlQuery& parameters);
    void storeChannel(const QString& channel);
    void savePendingInviteCode(const QString& code);

    const std::optional<QString>& pendingInviteCode() const { return m_pendingInviteCode; }
    bool binding() const { return m_binding; }

    // DeepLinkServiceInterface
    void forgetPendingInviteCode() override;
    std::optional<QString> storedInviteCode() const override;
    QMetaObject::Connection subscribePendingInviteCode(
        QObject* context, std::function<void(const std::optional<QString>& code)> listener) override;
    QCoro::Task<> bindPendingInvite() override;

    // Asks the user whether to bind the code; true when confirmed.
    QCoro::Task<bool> confirmBind(QString code);
    // Forgets the stored code while it is still `code`; a newer one stays.
    void clearInviteCode(const QString& code);

    // InviteMatchInterface
    QCoro::Task<> prefetchInviteCodeByIpMatch() override;

    // A channel text the service keeps.
    static bool isAcceptableChannel(const QString& channel);

signals:
    void pendingInviteCodeChanged(const std::optional<QString>& code);
    void bindingChanged(bool binding);

private:
    void setPendingInviteCode(std::optional<QString> code);
    void setBinding(bool binding);
    void onStreamLink(const QVariant& value);
    static QCoro::Task<> bindBody(QPointer<DeepLinkService> self, QString code);

    LocalStorage& m_storage;
    std::optional<QString> m_pendingInviteCode;
    bool m_binding = false;
    QMetaObject::Connection m_streamEvents;
    QMetaObject::Connection m_streamErrors;
    bool m_listening = false;
};
