/*
 * Lays out an icon, a line of text, a spacer and an info button in one row. The marquee reports
 * whether its line overflows, and applyOverflow then moves the free width between the line and the
 * spacer. The hint goes to the tooltip, which the button shows on a tap.
 */
#include "shop/ui/subscription_info_tile.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/marquee_text.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kGap = 6;
constexpr int kInfoSide = 22;
constexpr qreal kInfoIcon = 15;

// A still icon in the secondary colour.
class TileIcon final : public QWidget {
public:
    TileIcon(AppIcon icon, qreal size, QWidget* parent) : QWidget(parent), m_icon(icon), m_size(size) {
        setFixedSize(static_cast<int>(size), static_cast<int>(size));
        // Only the info button handles taps; the icon lets the mouse through to the tile.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, AppPalette::of(this).textSecondary);
    }

private:
    AppIcon m_icon;
    qreal m_size;
};

// The round info button whose tap shows the hint.
class InfoButton final : public TappableWidget {
public:
    explicit InfoButton(QWidget* parent) : TappableWidget(parent) {
        setFixedSize(kInfoSide, kInfoSide);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    QPainterPath tapShape() const override {
        QPainterPath path;
        // In the 22 × 22 square the ellipse is a circle.
        path.addEllipse(QRectF(rect()));
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        // The ink goes first, so the icon stays on top of it.
        paintInk(painter, palette.textSecondary);
        AppIcons::paint(painter, QRectF(rect()), AppIcons::infoOutline, kInfoIcon, palette.textSecondary);
    }
};
}  // namespace

SubscriptionInfoTile::SubscriptionInfoTile(AppIcon icon, QString label, QString value, QString hint, CardTone valueTone,
                                           QWidget* parent)
    : QWidget(parent),
      m_label(std::move(label)),
      m_value(std::move(value)),
      m_hint(std::move(hint)),
      m_valueTone(valueTone),
      m_row(new QHBoxLayout(this)) {
    // The palette comes from the parent when there is one, else from the tile itself. Both text
    // colours are written into the styles here.
    const AppPalette palette = AppPalette::of(parent ? parent : this);
    const TextStyle head{12, 400, 1.3, palette.textSecondary};
    const TextStyle tail{12, 700, 1.3, toneColour(palette, valueTone)};
    const QString line = m_label + u' ' + m_value;
    // The count covers the label and the space after it: a label of 6 characters gives 7, and the
    // value's style starts with the value.
    m_marquee = new MarqueeText(line, head, tail, static_cast<int>(m_label.size() + 1), this);
    m_info = new InfoButton(this);
    // The lambda keeps its own copy of the hint and so doesn't reach back into the tile.
    m_tooltip = AppTooltip::attach(m_info, [hint = m_hint] { return hint; });
    m_info->setOnTap([tooltip = m_tooltip] { tooltip->showNow(); });

    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kGap);
    m_row->addWidget(new TileIcon(icon, kIcon, this), 0, Qt::AlignVCenter);
    m_row->addWidget(m_marquee, 0, Qt::AlignVCenter);
    // This spacer is item 2 of the row, after the icon (0) and the marquee (1). applyOverflow
    // addresses it by that number, so an item added before it would shift the index.
    m_row->addStretch(1);
    m_row->addWidget(m_info, 0, Qt::AlignVCenter);
    connect(m_marquee, &MarqueeText::overflowChanged, this, &SubscriptionInfoTile::applyOverflow);
    // Sets the sizes for a line that fits, until the marquee reports otherwise.
    applyOverflow(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SubscriptionInfoTile::applyOverflow(bool overflowing) {
    m_overflowing = overflowing;
    // Overflowing: the line takes the rest of the row; else its own width.
    m_marquee->setSizePolicy(overflowing ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Exactly one of the marquee and the spacer has stretch 1, so that one takes the free width.
    // Giving both a stretch would share it and cut an overflowing line short.
    m_row->setStretchFactor(m_marquee, overflowing ? 1 : 0);
    m_row->setStretch(2, overflowing ? 0 : 1);
}

#include "moc_subscription_info_tile.cpp"
