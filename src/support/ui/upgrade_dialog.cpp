#include "support/ui/upgrade_dialog.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/preferred_height.h"
#include "core/ui/paint/box_shadow.h"
#include "support/ui/changelog_box.h"
#include "support/ui/sheet_drag_handle.h"
#include "support/ui/upgrade_panel.h"
#include "support/ui/upgrade_sheet_header.h"
#include "support/ui/upgrade_versions_row.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_ui_hooks.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace {
constexpr int kSidePadding = 20;
constexpr int kTopPadding = 20;
constexpr int kHeaderGap = 16;
constexpr int kSectionGap = 16;
constexpr int kBottomPadding = 20;

// The scrolling column: versions, changelog, panel.
class UpgradeBody final : public QWidget {
public:
    explicit UpgradeBody(QWidget* parent = nullptr) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void addSection(QWidget* section) {
        section->setParent(this);
        m_sections.append(section);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        int h = 0;
        for (const QWidget* section : m_sections) h += preferredHeightAt(section, width);
        return h + kSectionGap * std::max<int>(0, static_cast<int>(m_sections.size()) - 1);
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        int y = 0;
        for (QWidget* section : m_sections) {
            const int h = preferredHeightAt(section, width());
            section->setGeometry(0, y, width(), h);
            y += h + kSectionGap;
        }
    }
    bool event(QEvent* event) override {
        // A section that changed size (the state row appearing) resizes the column.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            resize(width(), heightForWidth(width()));
            resizeEvent(nullptr);
            // The sheet grows with it while the window has room.
            if (ModalLayer* layer = ModalLayer::enclosing(this)) layer->relayout();
        }
        return QWidget::event(event);
    }

private:
    QList<QWidget*> m_sections;
};
}  // namespace

UpgradeDialog::UpgradeDialog(const UpgradeInfo& info, bool forced, UpgradeController& controller, QWidget* parent)
    : QWidget(parent),
      m_forced(forced),
      m_header(new UpgradeSheetHeader(info.forceUpdate, !forced, this)),
      m_scroll(new AppScrollArea(this)) {
    setObjectName(QStringLiteral("UpgradeDialog"));
    if (!forced) m_handle = new SheetDragHandle(this);
    auto* body = new UpgradeBody();
    m_body = body;
    m_versions = new UpgradeVersionsRow(info.currentVersion, info.latestVersion);
    body->addSection(m_versions);
    if (!info.changelog.isEmpty()) {
        m_changelog = new ChangelogBox(info.changelog);
        body->addSection(m_changelog);
    }
    m_panel = new UpgradePanel(info, forced, controller);
    body->addSection(m_panel);
    m_scroll->setWidget(body);
    body->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int UpgradeDialog::headHeight(int width) const {
    const int inner = std::max(1, width - 2 * kSidePadding);
    const int top = m_handle ? SheetDragHandle::kHeight : kTopPadding;
    return top + m_header->heightForWidth(inner) + kHeaderGap;
}

int UpgradeDialog::bodyHeight(int width) const {
    return m_body->heightForWidth(std::max(1, width - 2 * kSidePadding));
}

int UpgradeDialog::heightForWidth(int width) const {
    return headHeight(width) + bodyHeight(width) + kBottomPadding;
}

QSize UpgradeDialog::sizeHint() const {
    return QSize(480, heightForWidth(480));
}

void UpgradeDialog::resizeEvent(QResizeEvent*) {
    const int inner = std::max(1, width() - 2 * kSidePadding);
    int y = 0;
    if (m_handle) {
        m_handle->setGeometry(0, 0, width(), SheetDragHandle::kHeight);
        y = SheetDragHandle::kHeight;
    } else {
        y = kTopPadding;
    }
    const int headerH = m_header->heightForWidth(inner);
    m_header->setGeometry(kSidePadding, y, inner, headerH);
    y += headerH + kHeaderGap;
    m_scroll->setGeometry(kSidePadding, y, inner, std::max(0, height() - y - kBottomPadding));
}

bool UpgradeDialog::event(QEvent* event) {
    // The body grows when the download's state row shows: the sheet follows.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (ModalLayer* layer = ModalLayer::enclosing(this)) layer->relayout();
    }
    return QWidget::event(event);
}

void UpgradeDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawPath(roundedBoxPath(QRectF(rect()), CornerRadii::top(kRadius)));
}

QCoro::Task<> showUpgradeSheet(UpgradeController& controller, UpgradeInfo info, bool forced) {
    QPointer<UpgradeController> guarded(&controller);
    while (OverlayHost* host = OverlayHost::current()) {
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

void installUpgradeUi() {
    UpgradeUi::Presenter presenter;
    presenter.hasScreen = [] { return OverlayHost::current() != nullptr; };
    presenter.showSheet = &showUpgradeSheet;
    UpgradeUi::setPresenter(std::move(presenter));
}

#include "moc_upgrade_dialog.cpp"
