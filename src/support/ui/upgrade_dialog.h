#pragma once

#include "support/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AppScrollArea;
class ChangelogBox;
class SheetDragHandle;
class UpgradeController;
class UpgradePanel;
class UpgradeSheetHeader;
class UpgradeVersionsRow;

// The upgrade sheet's content: the drag handle (only when it may be
// closed), the header, then a scrolling column of the versions, the
// changelog (when there is one) and the panel. The sheet is at most 85 % of
// the window high.
class UpgradeDialog : public QWidget {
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
    AppScrollArea* scrollArea() const { return m_scroll; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int headHeight(int width) const;
    int bodyHeight(int width) const;

    bool m_forced;
    SheetDragHandle* m_handle = nullptr;
    UpgradeSheetHeader* m_header;
    AppScrollArea* m_scroll;
    QWidget* m_body;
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
