/*
 * Shows an icon, a label with its value, and an info icon with a hint in one row that is centred
 * while it fits and fills the width when it does not. The marquee reports whether its text
 * overflows, and applyLayout() switches the stretch factors between the two forms. The colours are
 * written into the marquee's styles, so applyStyles() runs again on a palette change and before
 * each show.
 */
#include "account/ui/subscription_info_row.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/marquee_text.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kInfoSide = 18;

// The leading icon in the secondary colour.
class RowIcon final : public QWidget {
public:
    RowIcon(AppIcon icon, QWidget* parent) : QWidget(parent), m_icon(icon) {
        setFixedSize(static_cast<int>(SubscriptionInfoRow::kIconSize),
                     static_cast<int>(SubscriptionInfoRow::kIconSize));
        // Mouse events pass through the icon to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), m_icon, SubscriptionInfoRow::kIconSize,
                        AppPalette::of(this).textSecondary);
    }

private:
    AppIcon m_icon;
};

// The info icon, at half opacity in the secondary colour; a tap shows the hint.
class InfoIcon final : public TappableWidget {
public:
    explicit InfoIcon(QWidget* parent) : TappableWidget(parent) {
        setFixedSize(kInfoSide, kInfoSide);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The circle inside the square of 18 by 18, so the square's corners lie outside the shape.
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        // The ink is painted first, so the icon stays readable on top of it.
        paintInk(painter, palette.textSecondary);
        AppIcons::paint(painter, QRectF(rect()), AppIcons::infoOutline, SubscriptionInfoRow::kInfoIconSize,
                        withOpacity(palette.textSecondary, 0.5));
    }
};
}  // namespace

// Members are initialised in the order the class declares them, so m_content must be declared
// before m_row, which is built on it. The body reads the members, as the string parameters have
// been moved from. The marquee gets one string and the place where the bold part starts: "Used 3
// GB" with the label "Used" splits at 4 + 1 = 5, leaving "3 GB" bold.
SubscriptionInfoRow::SubscriptionInfoRow(AppIcon icon, QString label, QString value,
                                         std::optional<ColorRole> valueColor, QString hint, QWidget* parent)
    : QWidget(parent),
      m_label(std::move(label)),
      m_value(std::move(value)),
      m_hint(std::move(hint)),
      m_valueColor(std::move(valueColor)),
      m_outer(new QHBoxLayout(this)),
      m_content(new QWidget(this)),
      m_row(new QHBoxLayout(m_content)) {
    setObjectName(QStringLiteral("SubscriptionInfoRow"));
    // Split after the blank, in UTF-16 code units; the colours come with applyStyles.
    m_marquee = new MarqueeText(m_label + u' ' + m_value, TextStyle{12, 400, 1.3, {}}, TextStyle{12, 600, 1.3, {}},
                                static_cast<int>(m_label.size() + 1), m_content);
    m_info = new InfoIcon(m_content);
    // The lambda holds its own copy of the hint, so it does not reach back into the row for the
    // text.
    m_tooltip = AppTooltip::attach(m_info, [hint = m_hint] { return hint; });
    m_info->setOnTap([tooltip = m_tooltip] { tooltip->showNow(); });

    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kGap);
    m_row->addWidget(new RowIcon(icon, m_content), 0, Qt::AlignVCenter);
    m_row->addWidget(m_marquee, 0, Qt::AlignVCenter);
    m_row->addWidget(m_info, 0, Qt::AlignVCenter);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    // The two stretches take places 0 and 2 around the content; applyLayout() addresses them by
    // these numbers, so another item added here would shift them.
    m_outer->addStretch(1);
    m_outer->addWidget(m_content);
    m_outer->addStretch(1);
    connect(m_marquee, &MarqueeText::overflowChanged, this, &SubscriptionInfoRow::setOverflowIfChanged);
    // Called directly for the first layout, since setOverflowIfChanged() does nothing while the
    // state stays the same.
    applyLayout();
    applyStyles();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SubscriptionInfoRow::applyStyles() {
    const AppPalette palette = AppPalette::of(this);
    m_marquee->setStyles(TextStyle{12, 400, 1.3, palette.textSecondary}, TextStyle{12, 600, 1.3, valueColor()});
}

void SubscriptionInfoRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyStyles();
    QWidget::changeEvent(event);
}

void SubscriptionInfoRow::showEvent(QShowEvent* event) {
    // The row may have been built under another palette than the one it is shown with, so the
    // colours are set before the base class handles the show.
    applyStyles();
    QWidget::showEvent(event);
}

QColor SubscriptionInfoRow::valueColor() const {
    const AppPalette palette = AppPalette::of(this);
    // The role is called with the current palette each time, so a custom colour follows the theme
    // too; without one the value takes the primary text colour.
    return m_valueColor ? (*m_valueColor)(palette) : palette.textPrimary;
}

void SubscriptionInfoRow::setOverflowIfChanged(bool overflows) {
    // A new layout can resize the marquee and make it report again; a repeated state stops here
    // instead of causing another layout.
    if (overflows == m_overflows) return;
    m_overflows = overflows;
    applyLayout();
}

void SubscriptionInfoRow::applyLayout() {
    // Fits: icon, text and info icon at their natural widths, centred; the
    // text never takes more than what is left. Overflows: the content spans
    // the row and the text takes exactly the width between the two icons.
    m_marquee->setSizePolicy(m_overflows ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row->setStretchFactor(m_marquee, m_overflows ? 1 : 0);
    m_content->setSizePolicy(m_overflows ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // In a row 300 wide with content of 180, the factors 1, 0, 1 leave 120 to the stretches, 60 on
    // each side. On overflow they become 0, 1, 0 and the content gets all 300.
    m_outer->setStretch(0, m_overflows ? 0 : 1);
    m_outer->setStretchFactor(m_content, m_overflows ? 1 : 0);
    m_outer->setStretch(2, m_overflows ? 0 : 1);
    m_outer->invalidate();
}

#include "moc_subscription_info_row.cpp"
