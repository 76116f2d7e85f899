#include "core/ui/kit/bottom_sheet_frame.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/tappable_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSheetSidePadding = 16;
constexpr int kSheetTopPadding = 8;
constexpr int kSheetBottomPadding = 16;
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
        setObjectName(QStringLiteral("SheetCloseButton"));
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

// The title row across the sheet's whole width: the title taking the room
// beside the close button, which reaches 6 px into the right padding.
class SheetTitleRow final : public QWidget {
public:
    SheetTitleRow(PlainTextView* title, TappableWidget* close) : m_title(title), m_close(close) {
        title->setParent(this);
        close->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::max(kCloseSize, m_title->heightForWidth(titleWidth(width)));
    }
    QSize sizeHint() const override { return QSize(480, heightForWidth(480)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int inner = std::max(1, width() - 2 * kSheetSidePadding);
        const int titleHeight = m_title->heightForWidth(titleWidth(width()));
        m_title->setGeometry(kSheetSidePadding, (height() - titleHeight) / 2, titleWidth(width()), titleHeight);
        m_close->move(kSheetSidePadding + inner - kCloseSize + 6, (height() - kCloseSize) / 2);
    }

private:
    static int titleWidth(int width) { return std::max(1, width - 2 * kSheetSidePadding - kCloseSize); }

    PlainTextView* m_title;
    TappableWidget* m_close;
};

ModalFrame::Spacing sheetSpacing() {
    return {QMargins(kSheetSidePadding, kSheetTopPadding + static_cast<int>(kHandleHeight) + kHandleGap,
                     kSheetSidePadding, kSheetBottomPadding),
            kTitleGap + kBodyGap, BottomSheetFrame::kActionsGap, true};
}

}  // namespace

BottomSheetFrame::BottomSheetFrame(const QString& title, QWidget* body, bool scrollable, QWidget* parent,
                                   QWidget* actions)
    : ModalFrame(sheetSpacing(), CornerRadii::top(kRadius), parent) {
    setObjectName(QStringLiteral("BottomSheetFrame"));
    setPreferredWidth(kMaxWidth);
    m_title = new PlainTextView(title, kFrameTitleStyle);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_close = new SheetCloseButton(nullptr);
    setParts(new SheetTitleRow(m_title, m_close), body, scrollable, actions);
}

qreal BottomSheetFrame::maxHeightFor(qreal windowHeight, const ViewInsets& insets) {
    if (insets.keyboardBottom > 0) return windowHeight - insets.keyboardBottom - insets.safeTop;
    return kMaxHeightFactor * windowHeight;
}

int BottomSheetFrame::bottomInset() const {
    const OverlayHost* host = OverlayHost::of(this);
    return host ? static_cast<int>(std::ceil(host->insets().safeBottom)) : 0;
}

void BottomSheetFrame::paintEvent(QPaintEvent* event) {
    ModalFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).brandTint);
    const QRectF handle((width() - kHandleWidth) / 2, kSheetTopPadding, kHandleWidth, kHandleHeight);
    painter.drawRoundedRect(handle, 2, 2);
}

#include "moc_bottom_sheet_frame.cpp"
