#pragma once

#include "account/device_limit_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AccountDevicesApi;
class DeviceTile;
class PrimaryButton;
class RadioMark;

// The body of the device-limit sheet a refused sign-in shows: the limit, the
// signed-in devices to choose from, and the button that signs the chosen one
// out with the management token of the refusal, after a confirmation. The
// token lives only as long as this body.
class DeviceLimitSheet : public QWidget {
    Q_OBJECT

public:
    DeviceLimitSheet(DeviceLimitInfo info, AccountDevicesApi& api, std::optional<QString> currentDeviceId,
                     QWidget* parent = nullptr);

    const std::optional<QString>& chosenDeviceId() const { return m_chosen; }
    void choose(const QString& deviceId);
    const QList<DeviceTile*>& tiles() const { return m_tiles; }
    PrimaryButton* continueButton() const { return m_button; }
    // Whether the button takes a press (a device is chosen).
    bool canContinue() const;

    // Asks to confirm the removal of the chosen device and, once it is
    // signed out, closes the sheet with true.
    void continueLogin();

private:
    static QCoro::Task<> confirmRemoval(QPointer<DeviceLimitSheet> self, AccountDevicesApi* api, DeviceInfo device,
                                        QString managementToken);
    void refresh();

    DeviceLimitInfo m_info;
    AccountDevicesApi& m_api;
    std::optional<QString> m_chosen;
    QList<DeviceTile*> m_tiles;
    QList<RadioMark*> m_marks;
    PrimaryButton* m_button;
};

// The device-limit sheet ("devices.limit.title", not scrolled): true only
// after a device was signed out; false when closed any other way or when
// no window or device API is there.
QCoro::Task<bool> showDeviceLimitDialog(DeviceLimitInfo info);
