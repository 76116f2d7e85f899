/*
 * Shows one switch row for the automatic node switch. A toggle goes through the row's callback to
 * the controller, and autoSwitchChanged brings the controller's value back to the row. The group
 * is laid out by hand over the full width, and the sheet is 8 higher than the group.
 */
#include "nodes/ui/nodes_settings_sheet.h"

#include "connection/ui/setting_switch_row.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "nodes/nodes_controller.h"
#include "nodes/ui/nodes_icons.h"

#include <QPointer>

namespace {
constexpr int kSheetBottom = 8;
}  // namespace

NodesSettingsSheet::NodesSettingsSheet(NodesController& controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NodesSettingsSheet"));
    // The row keeps the callback, so it holds a QPointer: once the controller is destroyed, a
    // toggle does nothing.
    QPointer<NodesController> guarded(&controller);
    m_row = new SettingSwitchRow(NodesIcons::autorenew, appText(QStringLiteral("nodes.auto_switch")),
                                 appText(QStringLiteral("nodes.auto_switch.desc")), controller.autoSwitch(),
                                 [guarded](bool value) {
                                     if (guarded) fireAndForget(guarded->setAutoSwitch(value));
                                 });
    m_group = new SettingsGroup({m_row}, this);
    connect(&controller, &NodesController::autoSwitchChanged, m_row, &SettingSwitchRow::setValue);
}

int NodesSettingsSheet::heightForWidth(int width) const {
    return m_group->heightForWidth(width) + kSheetBottom;
}

QSize NodesSettingsSheet::sizeHint() const {
    return QSize(440, heightForWidth(440));
}

void NodesSettingsSheet::resizeEvent(QResizeEvent*) {
    m_group->setGeometry(0, 0, width(), m_group->heightForWidth(width()));
}

#include "moc_nodes_settings_sheet.cpp"
