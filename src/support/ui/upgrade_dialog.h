#pragma once

#include "core/ui/kit/modal_frame.h"
#include "support/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class ChangelogBox;
class SheetDragHandle;
class UpgradeController;
class UpgradePanel;
class UpgradeSheetHeader;
class UpgradeVersionsRow;

// The upgrade sheet: the drag handle (only when it may be closed) and the
// header; a body of the versions and the changelog (when there is one) that
// scrolls when it must; the panel (its state row and its actions) as the
// action row, always in view. The sheet is at most 85 % of the window high.
class UpgradeDialog : public ModalFrame {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 20;

    UpgradeDialog(const UpgradeInfo& info, bool forced, UpgradeController& controller, QWidget* parent = nullptr);

    bool isForced() const { return m_forced; }
    SheetDragHandle* dragHandle() const { return m_handle; }
    UpgradeSheetHeader* header() const { return m_header; }
    UpgradeVersionsRow* versionsRow() const { return m_versions; }
    ChangelogBox* changelogBox() const { return m_changelog; }
    UpgradePanel* panel() const { return m_panel; }

private:
    bool m_forced;
    SheetDragHandle* m_handle = nullptr;
    UpgradeSheetHeader* m_header;
    UpgradeVersionsRow* m_versions;
    ChangelogBox* m_changelog = nullptr;
    UpgradePanel* m_panel;
};

// Shows the sheet over the current screen as a modal bottom sheet; a forced
// one ignores a tap beside it, a drag and Escape, and is shown again if
// something else closes it. Completes when it has closed.
QCoro::Task<> showUpgradeSheet(UpgradeController& controller, UpgradeInfo info, bool forced);

// Installs the sheet as the upgrade controller's presenter.
void installUpgradeUi();
