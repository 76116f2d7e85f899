#pragma once

#include "account/device_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppTextField;
class DevicesController;
class PrimaryButton;

// The body of the rename sheet: a name field, starting with the device's
// nickname or else its name, and the save button (the sheet's action row).
// Saving (the button, or Enter in the field) stores the trimmed name as the
// device's nickname on this client and closes the sheet with true; a name
// of blanks only shows "devices.rename.empty" and stores nothing. A
// nickname is only ever set here, never removed.
class DeviceRenameDialog : public QWidget {
    Q_OBJECT

public:
    DeviceRenameDialog(DevicesController& controller, DeviceInfo device, QWidget* parent = nullptr);

    AppTextField* field() const { return m_field; }
    PrimaryButton* saveButton() const { return m_save; }
    bool isSubmitting() const { return m_submitting; }

    // What the save button does.
    void save();

private:
    static QCoro::Task<> submit(QPointer<DeviceRenameDialog> self, QPointer<DevicesController> controller,
                                QString deviceId, QString name);
    void setSubmitting(bool submitting);

    QPointer<DevicesController> m_controller;
    DeviceInfo m_device;
    AppTextField* m_field;
    PrimaryButton* m_save;
    bool m_submitting = false;
};

// The rename sheet ("devices.rename.title"), its save button in view under
// the field; completes when it closes.
QCoro::Task<> showDeviceRenameSheet(DevicesController& controller, DeviceInfo device);
