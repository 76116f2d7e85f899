#pragma once

#include "connection/connection_enums.h"
#include "core/service_registry.h"
#include "platform/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <optional>

class EventChannel;

// The macOS network system extension that TUN mode needs in the
// direct-distribution build: its state as the native side reports it
// ("vesk/apple_vpn/sysex" events and the answers of "sysex.status" and
// "sysex.activate"), the request to activate it, and the walk through
// activation, approval, a restart or a failure before a TUN connect. Native
// errors never escape; an unknown state text is logged and ignored.
class SystemExtensionService : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(SysexStatus state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool dialogOpen READ isDialogOpen NOTIFY dialogOpenChanged)

public:
    static constexpr char kNetworkExtensionPane[] =
        "x-apple.systempreferences:com.apple.ExtensionsPreferences?extensionPointIdentifier=com.apple.system_extension."
        "network_extension.extension-point";
    static constexpr char kApplicationsFolder[] = "file:///Applications/";

    explicit SystemExtensionService(QObject* parent = nullptr);
    ~SystemExtensionService() override;

    // Follows the state events and the application's return to the foreground.
    void onInit() override;
    void onClose() override;

    SysexStatus state() const { return m_state; }
    // Set only together with the failed state.
    std::optional<SysexFailureKind> failureKind() const { return m_failureKind; }
    bool isDialogOpen() const { return m_dialogOpen; }

    // The state a wire text names ("installed", "failed:forbiddenByPolicy");
    // the current one, unchanged, for a text that names none.
    SysexStatus applyWireState(const QString& text);
    QCoro::Task<SysexStatus> refreshState();
    QCoro::Task<SysexStatus> activate();
    // Before a TUN connect: proceed when the extension is ready (or not
    // needed), otherwise the approval dialog decides; abort when a dialog is
    // open already or there is no screen.
    QCoro::Task<SysexGateOutcome> ensureReady();
    void onLifecycleChanged(AppLifecycleState state);

signals:
    void stateChanged(SysexStatus state);
    void failureKindChanged();
    void dialogOpenChanged(bool open);

private:
    void setDialogOpen(bool open);

    SysexStatus m_state = SysexStatus::needsActivation;
    std::optional<SysexFailureKind> m_failureKind;
    bool m_dialogOpen = false;
    QPointer<EventChannel> m_events;
    QMetaObject::Connection m_lifecycleConnection;
};
