/*
 * Builds the upgrade sheet and shows it over the current overlay host. UpgradeDialog fills a modal
 * frame with three parts: a head with an optional drag handle, a scrolling body of stacked
 * sections, and the panel of actions. The two local widgets lay out their children by hand, so
 * their height for a width and their placing must follow the same sums. showUpgradeSheet runs the
 * sheet as a coroutine, and installUpgradeUi registers it as the presenter.
 */
#include "support/ui/upgrade_dialog.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/preferred_height.h"
#include "support/ui/changelog_box.h"
#include "support/ui/sheet_drag_handle.h"
#include "support/ui/upgrade_panel.h"
#include "support/ui/upgrade_sheet_header.h"
#include "support/ui/upgrade_versions_row.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_ui_hooks.h"

#include <QEvent>
#include <QPointer>

#include <algorithm>

namespace {
constexpr int kSidePadding = 20;
constexpr int kTopPadding = 20;
constexpr int kHeaderGap = 16;
constexpr int kSectionGap = 16;
// Above the actions: the gap between the actions themselves.
constexpr int kActionsGap = 12;
constexpr int kBottomPadding = 20;

// The scrolling column: versions and changelog.
class UpgradeBody final : public QWidget {
public:
    explicit UpgradeBody(QWidget* parent = nullptr) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void addSection(QWidget* section) {
        // A section hidden on purpose (the state row while idle) stays hidden.
        const bool hidden = section->isHidden() && section->testAttribute(Qt::WA_WState_ExplicitShowHide);
        // Changing the parent hides a widget, so the hidden flag is read before this and the
        // visibility set again after it.
        section->setParent(this);
        section->setVisible(!hidden);
        m_sections.append(section);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        int h = 0;
        bool first = true;
        for (const QWidget* section : m_sections) {
            // isHidden, unlike a test of isVisible, gives the right answer before the sheet is on
            // screen, when the height is first needed.
            if (section->isHidden()) continue;
            // The gap goes before each shown section but the first: heights of 60 and 200 give 60
            // + 16 + 200 = 276, and a hidden section adds neither height nor gap.
            h += (first ? 0 : kSectionGap) + preferredHeightAt(section, width);
            first = false;
        }
        return h;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // A section shown or hidden (the state row) moves the ones after it.
        if (event->type() == QEvent::LayoutRequest) {
            // The sections are moved within the present size first, then the parent is told that
            // the wanted height may have changed.
            place();
            updateGeometry();
        }
        return QWidget::event(event);
    }

private:
    void place() {
        int y = 0;
        for (QWidget* section : std::as_const(m_sections)) {
            if (section->isHidden()) continue;
            const int h = preferredHeightAt(section, width());
            section->setGeometry(0, y, width(), h);
            y += h + kSectionGap;
        }
    }

    QList<QWidget*> m_sections;
};

// The head across the sheet's width: the drag handle (when it may be
// closed) over the header, which keeps the sheet's side padding.
class UpgradeHead final : public QWidget {
public:
    // Takes both widgets as children. The handle may be null, the header may not.
    UpgradeHead(SheetDragHandle* handle, UpgradeSheetHeader* header) : m_handle(handle), m_header(header) {
        if (handle) handle->setParent(this);
        header->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The header is measured at the width resizeEvent gives it, 440 for a head of 480. The
        // lower bound of 1 keeps a very narrow sheet from asking for a negative width.
        return top() + m_header->heightForWidth(std::max(1, width - 2 * kSidePadding));
    }
    QSize sizeHint() const override { return QSize(480, heightForWidth(480)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (m_handle) m_handle->setGeometry(0, 0, width(), SheetDragHandle::kHeight);
        const int inner = std::max(1, width() - 2 * kSidePadding);
        m_header->setGeometry(kSidePadding, top(), inner, m_header->heightForWidth(inner));
    }

private:
    int top() const { return m_handle ? SheetDragHandle::kHeight : kTopPadding; }

    SheetDragHandle* m_handle;
    UpgradeSheetHeader* m_header;
};

ModalFrame::Spacing upgradeSpacing() {
    // The top margin is 0 because UpgradeHead brings its own, either the handle or the top
    // padding.
    return {QMargins(kSidePadding, 0, kSidePadding, kBottomPadding), kHeaderGap, kActionsGap, true};
}
}  // namespace

UpgradeDialog::UpgradeDialog(const UpgradeInfo& info, bool forced, UpgradeController& controller, QWidget* parent)
    : ModalFrame(upgradeSpacing(), CornerRadii::top(kRadius), parent),
      m_forced(forced),
      m_header(new UpgradeSheetHeader(info.forceUpdate, !forced)) {
    setObjectName(QStringLiteral("UpgradeDialog"));
    if (!forced) m_handle = new SheetDragHandle;
    auto* body = new UpgradeBody();
    m_versions = new UpgradeVersionsRow(info.currentVersion, info.latestVersion);
    body->addSection(m_versions);
    // Without a changelog no box is made, so no empty section or gap appears.
    if (!info.changelog.isEmpty()) {
        m_changelog = new ChangelogBox(info.changelog);
        body->addSection(m_changelog);
    }
    // The ways to get the update: the action row, the state row just above it.
    m_panel = new UpgradePanel(info, forced, controller);
    // The row is moved out into the body and scrolls with it, while the panel itself becomes the
    // part for the actions.
    body->addSection(m_panel->stateRow());
    setParts(new UpgradeHead(m_handle, m_header), body, true, m_panel);
}

// The info is taken by value because the coroutine outlives the call and reads it again for each
// sheet. With no overlay host it ends without showing anything.
QCoro::Task<> showUpgradeSheet(UpgradeController& controller, UpgradeInfo info, bool forced) {
    QPointer<UpgradeController> guarded(&controller);
    while (OverlayHost* host = OverlayHost::current()) {
        // Checked on each round, since the controller may be destroyed while the coroutine waits
        // for a sheet to close.
        if (!guarded) co_return;
        ModalLayer::Options options;
        options.kind = ModalLayer::Kind::sheet;
        options.barrierDismissible = !forced;
        options.panelRadii = CornerRadii::top(UpgradeDialog::kRadius);
        auto* layer = new ModalLayer(host, new UpgradeDialog(info, forced, *guarded, host), options);
        QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
        co_await closing;
        // Only a sheet that may be closed ends here; a forced one stays until the client quits.
        if (!forced) co_return;
    }
}

// Has to run before the presenter is needed. hasScreen tests the same overlay host that
// showUpgradeSheet depends on.
void installUpgradeUi() {
    UpgradeUi::Presenter presenter;
    presenter.hasScreen = [] { return OverlayHost::current() != nullptr; };
    presenter.showSheet = &showUpgradeSheet;
    UpgradeUi::setPresenter(std::move(presenter));
}

#include "moc_upgrade_dialog.cpp"
