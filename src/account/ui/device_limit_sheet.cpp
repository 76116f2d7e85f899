/*
 * Lets a user whose sign-in met the device limit choose a listed device and sign it out. A tap on
 * a tile goes through choose() to refresh(), which marks the choice and arms the button. The
 * button leads through continueLogin() to a confirmation dialog, whose action sends the kick. When
 * that dialog answers true, the sheet closes with true, and showDeviceLimitDialog() hands this
 * answer to its caller. The chosen id is the one piece of changing state; tiles, marks and button
 * are derived from it.
 */
#include "account/ui/device_limit_sheet.h"

#include "account/account_devices_api.h"
#include "account/device_labels.h"
#include "account/ui/account_icons.h"
#include "account/ui/device_tile.h"
#include "api/device_identity_service.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"

#include <QPainter>
#include <QVBoxLayout>

// The radio mark at the end of a device row.
class RadioMark : public QWidget {
public:
    explicit RadioMark(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }
    void setChecked(bool checked) {
        m_checked = checked;
        update();
    }
    bool isChecked() const { return m_checked; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppPalette palette = AppPalette::of(this);
        AppIcons::paint(painter, QRectF(rect()), m_checked ? AccountIcons::radioChecked : AccountIcons::radioUnchecked,
                        22, m_checked ? palette.brand : palette.textSecondary);
    }

private:
    bool m_checked = false;
};

namespace {
// A kick the service answers with false removed nothing: it fails like an
// error, so the dialog shows the error toast and the sheet stays.
QCoro::Task<> kickDevice(AccountDevicesApi* api, QString deviceId, QString managementToken) {
    // The id and the token are taken by value so that they live in the coroutine's frame while the
    // request is pending.
    QCoro::Task<bool> kicking = api->kick(deviceId, managementToken);
    if (!co_await kicking) throw StateError("the device was not removed");
}
}  // namespace

DeviceLimitSheet::DeviceLimitSheet(DeviceLimitInfo info, AccountDevicesApi& api, std::optional<QString> currentDeviceId,
                                   QWidget* parent)
    : QWidget(parent), m_info(std::move(info)), m_api(api) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* body = new PlainTextView(
        appText(QStringLiteral("devices.limit.body"), {{QStringLiteral("limit"), QString::number(m_info.limit)}}),
        TextStyle{14, 400, 1.5, QColor()}, this);
    body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    layout->addWidget(body);
    layout->addSpacing(16);

    for (const DeviceInfo& device : m_info.devices) {
        auto* mark = new RadioMark(this);
        const QString id = device.deviceId;
        // Without a known current device the comparison is false for every tile, so none is
        // flagged as this one.
        auto* tile = new DeviceTile(
            device, std::nullopt, currentDeviceId && *currentDeviceId == id, false, [this, id] { choose(id); }, mark,
            this);
        // The gap goes before each tile except the first, so none is left over after the last.
        if (!m_tiles.isEmpty()) layout->addSpacing(10);
        layout->addWidget(tile);
        m_tiles << tile;
        // Tiles and marks are appended in pairs, because refresh() uses one index for both lists.
        m_marks << mark;
    }
    layout->addSpacing(20);

    m_button = new PrimaryButton(appText(QStringLiteral("devices.kick.continueLogin")), {}, this);
    m_button->setLabelKey(QStringLiteral("devices.kick.continueLogin"));
    m_button->setFullWidth(true);
    m_button->setDanger(true);
    layout->addWidget(m_button);
    // Must come after the button is created, as refresh() sets its tap action. Nothing is chosen
    // yet, so the button starts without one.
    refresh();
}

void DeviceLimitSheet::choose(const QString& deviceId) {
    m_chosen = deviceId;
    refresh();
}

bool DeviceLimitSheet::canContinue() const {
    return m_chosen.has_value();
}

void DeviceLimitSheet::refresh() {
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        // Each row is compared with the choice anew, so picking another device also clears the
        // earlier mark.
        const bool selected = m_chosen && m_tiles[i]->device().deviceId == *m_chosen;
        m_tiles[i]->setSelected(selected);
        m_marks[i]->setChecked(selected);
    }
    if (canContinue())
        m_button->setOnTap([this] { continueLogin(); });
    else
        m_button->setOnTap({});
}

void DeviceLimitSheet::continueLogin() {
    // Guards direct calls; the button itself has no action until a device is chosen.
    if (!m_chosen) return;
    // Only the device the user chose is signed out; a choice that matches
    // none of the listed devices signs out nothing.
    for (const DeviceInfo& device : m_info.devices) {
        if (device.deviceId != *m_chosen) continue;
        // The coroutine gets its own copies of the device and the token, since the sheet can close
        // while the confirmation is open. The device API is passed as a raw pointer and must
        // outlive it.
        fireAndForget(confirmRemoval(QPointer<DeviceLimitSheet>(this), &m_api, device, m_info.managementToken));
        return;
    }
}

QCoro::Task<> DeviceLimitSheet::confirmRemoval(QPointer<DeviceLimitSheet> self, AccountDevicesApi* api,
                                               DeviceInfo device, QString managementToken) {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("devices.kick.confirm.body"));
    options.confirmLabel = appText(QStringLiteral("devices.kick.confirm.ok"));
    options.destructive = true;
    const QString deviceId = device.deviceId;
    // Captures copies and not the sheet, because the dialog runs this action later, when the sheet
    // may no longer exist.
    options.confirmAction = [api, deviceId, managementToken] { return kickDevice(api, deviceId, managementToken); };
    QCoro::Task<bool> asking = showAppDialog(
        appText(QStringLiteral("devices.kick.confirm.title"), {{QStringLiteral("name"), deviceLimitLabel(device)}}),
        std::move(options));
    const bool removed = co_await asking;
    // A declined confirmation leaves the sheet open for another choice; a sheet that is already
    // gone needs no closing.
    if (removed && self) closeAppSheet(self, true);
}

QCoro::Task<bool> showDeviceLimitDialog(DeviceLimitInfo info) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    AccountDevicesApi* api = registry.find<AccountDevicesApi>();
    // Without the device API no device could be signed out, so the answer is false before any
    // widget is built.
    if (!api) co_return false;
    std::optional<QString> currentDeviceId;
    // Both the service and its identity may be absent; the id then stays unset and the sheet still
    // works.
    if (DeviceIdentityService* identity = registry.find<DeviceIdentityService>())
        if (identity->identity()) currentDeviceId = identity->identity()->deviceId;
    auto* content = new DeviceLimitSheet(std::move(info), *api, currentDeviceId);
    QCoro::Task<std::optional<bool>> showing =
        showAppSheet<bool>(content, appText(QStringLiteral("devices.limit.title")), true, content->continueButton());
    const std::optional<bool> answer = co_await showing;
    // A sheet dismissed without an answer gives an empty optional, which counts as not signed out.
    co_return answer.value_or(false);
}

#include "moc_device_limit_sheet.cpp"
