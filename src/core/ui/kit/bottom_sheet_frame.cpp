#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/preferred_height.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/box_shadow.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSidePadding = 16;
constexpr int kTopPadding = 8;
constexpr int kBottomPadding = 16;
constexpr qreal kHandleWidth = 36;
constexpr qreal kHandleHeight = 4;
constexpr int kHandleGap = 12;
constexpr int kCloseSize = 32;
constexpr qreal kCloseIcon = 20;
constexpr int kTitleGap = 8;
constexpr int kBodyGap = 4;
const TextStyle kFrameTitleStyle{16, 600, 1.35, {}};

class SheetCloseButton final : public TappableWidget {
public:
    explicit SheetCloseButton(QWidget* parent) : TappableWidget(parent) {
        setFixedSize(kCloseSize, kCloseSize);
        setOnTap([this] { ModalLayer::closeEnclosing(this); });
    }

protected:
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor color = AppPalette::of(this).textSecondary;
        paintInk(painter, color);
        AppIcons::paint(painter, QRectF(rect()), AppIcons::close, kCloseIcon, color);
    }
};

}  // namespace

BottomSheetFrame::BottomSheetFrame(const QString& title, QWidget* body, bool scrollable, QWidget* parent,
                                   QWidget* actions)
    : QWidget(parent),
      m_title(new PlainTextView(title, kFrameTitleStyle, this)),
      m_close(new SheetCloseButton(this)),
      m_body(body),
      m_actions(actions) {
    setObjectName(QStringLiteral("BottomSheetFrame"));
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    if (scrollable) {
        m_scroll = new AppScrollArea(this);
        // The area asks the body's size policy whether it has a height for
        // its width; a body that answers so only by its override says it here.
        if (body->hasHeightForWidth() && !body->sizePolicy().hasHeightForWidth()) {
            QSizePolicy bodyPolicy = body->sizePolicy();
            bodyPolicy.setHeightForWidth(true);
            body->setSizePolicy(bodyPolicy);
        }
        m_scroll->setWidget(body);
        body->setAutoFillBackground(false);
    } else {
        body->setParent(this);
    }
    if (actions) {
        // Out of the body's layout (the layout lets go of a child that leaves).
        actions->setParent(this);
        actions->show();
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal BottomSheetFrame::maxHeightFor(qreal windowHeight, const ViewInsets& insets) {
    if (insets.keyboardBottom > 0) return windowHeight - insets.keyboardBottom - insets.safeTop;
    return kMaxHeightFactor * windowHeight;
}

qreal BottomSheetFrame::safeBottom() const {
    const OverlayHost* host = OverlayHost::of(this);
    return host ? host->insets().safeBottom : 0;
}

int BottomSheetFrame::chromeHeight(int width) const {
    const int titleWidth = std::max(1, width - 2 * kSidePadding - kCloseSize);
    const int titleRow = std::max(kCloseSize, m_title->heightForWidth(titleWidth));
    return kTopPadding + static_cast<int>(kHandleHeight) + kHandleGap + titleRow + kTitleGap + kBodyGap +
           static_cast<int>(std::ceil(safeBottom())) + kBottomPadding;
}

int BottomSheetFrame::bodyHeightForWidth(int width) const {
    if (!m_body) return 0;
    const int inner = std::max(1, width - 2 * kSidePadding);
    const int full = preferredHeightAt(m_body, inner);
    if (!m_scroll) return full;
    // Once its bar shows, the body is laid out narrower beside it and may
    // wrap into more lines: room for that height keeps a body that fits
    // from scrolling (and hiding its last line) for want of those lines.
    return std::max(full, preferredHeightAt(m_body, std::max(1, inner - AppScrollBar::kThickness)));
}

int BottomSheetFrame::actionsHeightForWidth(int width) const {
    if (!m_actions || m_actions->isHidden()) return 0;
    return kActionsGap + preferredHeightAt(m_actions, std::max(1, width - 2 * kSidePadding));
}

int BottomSheetFrame::heightForWidth(int width) const {
    return chromeHeight(width) + bodyHeightForWidth(width) + actionsHeightForWidth(width);
}

QSize BottomSheetFrame::sizeHint() const {
    return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

void BottomSheetFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int inner = std::max(1, w - 2 * kSidePadding);
    int y = kTopPadding + static_cast<int>(kHandleHeight) + kHandleGap;
    const int titleWidth = std::max(1, inner - kCloseSize);
    const int titleRow = std::max(kCloseSize, m_title->heightForWidth(titleWidth));
    const int titleHeight = m_title->heightForWidth(titleWidth);
    m_title->setGeometry(kSidePadding, y + (titleRow - titleHeight) / 2, titleWidth, titleHeight);
    m_close->move(kSidePadding + inner - kCloseSize + 6, y + (titleRow - kCloseSize) / 2);
    y += titleRow + kTitleGap + kBodyGap;
    int bottom = height() - static_cast<int>(std::ceil(safeBottom())) - kBottomPadding;
    if (const int actions = actionsHeightForWidth(w); actions > 0) {
        // Whole under the body, whatever height the body is left.
        const int rowHeight = actions - kActionsGap;
        m_actions->setGeometry(kSidePadding, bottom - rowHeight, inner, rowHeight);
        bottom -= actions;
    }
    const QRect bodyBox(kSidePadding, y, inner, std::max(0, bottom - y));
    if (m_scroll)
        m_scroll->setGeometry(bodyBox);
    else if (m_body)
        m_body->setGeometry(bodyBox);
}

bool BottomSheetFrame::event(QEvent* event) {
    // A body that changes size makes the sheet lay itself out again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (ModalLayer* layer = ModalLayer::enclosing(this)) layer->relayout();
    }
    return QWidget::event(event);
}

void BottomSheetFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawPath(roundedBoxPath(QRectF(rect()), CornerRadii::top(kRadius)));
    const QRectF handle((width() - kHandleWidth) / 2, kTopPadding, kHandleWidth, kHandleHeight);
    painter.setBrush(palette.brandTint);
    painter.drawRoundedRect(handle, 2, 2);
}

#include "moc_bottom_sheet_frame.cpp"
