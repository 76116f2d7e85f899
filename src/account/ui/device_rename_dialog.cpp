/*
 * Asks for a device's nickname and stores it through the devices controller. The button and Enter
 * both call save(), which trims and checks the name, sets the submitting flag and starts the
 * coroutine submit(). That one saves, clears the flag and either closes the sheet with a success
 * toast or leaves it open after an error.
 */
#include "account/ui/device_rename_dialog.h"

#include "account/devices_controller.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/primary_button.h"

#include <QVBoxLayout>

DeviceRenameDialog::DeviceRenameDialog(DevicesController& controller, DeviceInfo device, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_device(std::move(device)) {
    setObjectName(QStringLiteral("DeviceRenameDialog"));
    AppTextField::Fields fields;
    fields.label = appText(QStringLiteral("devices.rename.label"));
    fields.hint = appText(QStringLiteral("devices.rename.hint"));
    fields.autofocus = true;
    m_field = new AppTextField(std::move(fields), this);
    // Starts with the stored nickname, else the name the device reports, else an empty field.
    m_field->setText(controller.nicknameOf(m_device.deviceId).value_or(m_device.deviceName.value_or(QString())));
    // Enter in the field saves, as the button does.
    connect(m_field, &AppTextField::submitted, this, [this] { save(); });

    m_save = new PrimaryButton(appText(QStringLiteral("common.save")), [this] { save(); }, this);
    m_save->setLabelKey(QStringLiteral("common.save"));
    m_save->setFullWidth(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(m_field);
    column->addWidget(m_save);
}

void DeviceRenameDialog::save() {
    // Enter can arrive again while a save is running; the flag drops it.
    if (m_submitting) return;
    m_field->editor()->clearFocus();
    // A name of spaces alone counts as empty, and " Desk " is saved as "Desk".
    const QString name = m_field->text().trimmed();
    if (name.isEmpty()) {
        m_field->setErrorText(appText(QStringLiteral("devices.rename.empty")));
        return;
    }
    m_field->setErrorText(std::nullopt);
    setSubmitting(true);
    fireAndForget(submit(QPointer<DeviceRenameDialog>(this), m_controller, m_device.deviceId, name));
}

void DeviceRenameDialog::setSubmitting(bool submitting) {
    m_submitting = submitting;
    m_save->setLoading(submitting);
}

// Both pointers are guarded, as the sheet or the controller may be destroyed before or during the
// save.
QCoro::Task<> DeviceRenameDialog::submit(QPointer<DeviceRenameDialog> self, QPointer<DevicesController> controller,
                                         QString deviceId, QString name) {
    bool stored = false;
    // With the controller gone, stored stays false and the user sees the same error as for a
    // failed save.
    if (controller) {
        QCoro::Task<bool> saving = saveDeviceNickname(*controller, std::move(deviceId), std::move(name));
        stored = co_await saving;
    }
    // Once the sheet is gone no toast is shown, whatever the result.
    if (!self) co_return;
    self->setSubmitting(false);
    if (!stored) {
        // The sheet stays with the name, so the user may try again.
        AppToast::error(appText(QStringLiteral("error.generic")));
        co_return;
    }
    AppToast::success(appText(QStringLiteral("devices.rename.success")));
    closeAppSheet(self, true);
}

QCoro::Task<> showDeviceRenameSheet(DevicesController& controller, DeviceInfo device) {
    auto* content = new DeviceRenameDialog(controller, std::move(device));
    QCoro::Task<std::optional<bool>> showing =
        showAppSheet<bool>(content, appText(QStringLiteral("devices.rename.title")), true, content->saveButton());
    // The answer is dropped because the sheet has already reported the outcome itself.
    co_await showing;
}

#include "moc_device_rename_dialog.cpp"
