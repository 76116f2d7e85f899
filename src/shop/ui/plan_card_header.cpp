/*
 * Draws the head of a plan card and works out how tall it is at a given width. One routine,
 * layOut(), both measures and paints, so the reserved height and the drawing follow the same
 * wrapping rules. Two caches spare the text work: the one-line widths of the texts, and finished
 * heights by width. invalidate() empties both and has to run after a change to the content, the
 * expansion or the language. The chevron's turn stands apart from this: its steps only repaint and
 * leave the height alone.
 */
#include "shop/ui/plan_card_header.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/two_way_toggle.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/plans_icons.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
// widths() measures with these uncoloured styles and layOut() adds only a colour, so the cached
// widths hold for what is drawn.
const TextStyle kNameStyle{16, 700, 1.35, {}};
const TextStyle kTaglineStyle{13, 400, 1.4, {}};
const TextStyle kBadgeStyle{11, 700, 1.3, {}};
const TextStyle kHeaderChipStyle{12, 500, 1.3, {}};
constexpr qreal kBadgeHeight = 20;
constexpr qreal kBadgePaddingX = 7;
constexpr qreal kBadgeIcon = 12;
constexpr qreal kChipHeight = 24;
constexpr qreal kHeaderChipPaddingX = 9;
constexpr qreal kItemGap = 6;
constexpr qreal kHeaderLineGap = 6;
constexpr qreal kHeaderSectionGap = 8;

// A pill's width for its text (and icon).
qreal pillWidth(const PlainTextLayout& text, bool icon, qreal paddingX) {
    // Rounded up so that the text does not lose a fraction of a pixel. A badge text 40.2 wide with
    // an icon gives 41 + 14 + 15 = 70; layOut() takes off the same paddings, icon and gap of 3,
    // which leaves the label its 41.
    return std::ceil(text.naturalWidth()) + 2 * paddingX + (icon ? kBadgeIcon + 3 : 0);
}
}  // namespace

PlanCardHeader::PlanCardHeader(std::function<void()> onToggle, bool expanded, QWidget* parent)
    : TappableWidget(parent),
      m_expanded(expanded),
      m_turn(new TwoWayToggle(kTurnDuration, easeOutCubicCurve(), expanded, this)) {
    // update() has overloads, so the one without arguments is picked. A step of the turn needs a
    // repaint only, not a new measurement.
    connect(m_turn, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    setOnTap(std::move(onToggle));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The chips arrive as finished text and the badges as keys. After a language change the badges
// follow by themselves, but the caller has to pass new chips.
void PlanCardHeader::setContent(const Plan& plan, QList<PlanBadge> badges, QStringList chips) {
    m_name = plan.name;
    m_tagline = plan.features.tagline;
    m_icon = planIcon(plan);
    m_accent = planCardGradient(plan).to;
    m_badges = std::move(badges);
    m_chips = std::move(chips);
    invalidate();
}

void PlanCardHeader::setExpanded(bool expanded) {
    // The early return keeps the caches when nothing changes. Otherwise the chips leave or enter
    // the measured height at once, while the chevron takes its time to turn.
    if (m_expanded == expanded) return;
    m_expanded = expanded;
    m_turn->setOn(expanded);
    invalidate();
}

QStringList PlanCardHeader::shownChips() const {
    return m_expanded ? QStringList() : m_chips;
}

double PlanCardHeader::chevronTurn() const {
    return m_turn->value();
}

QSize PlanCardHeader::sizeHint() const {
    // Without a width of its own yet, the header is measured at 360, so the hint is not worked out
    // for a width of zero.
    const int w = width() > 0 ? width() : 360;
    return QSize(w, heightForWidth(w));
}

int PlanCardHeader::heightForWidth(int width) const {
    const auto found = m_measured.constFind(width);
    if (found != m_measured.constEnd()) return *found;
    // Bounds the map while a window is dragged through many widths: it holds at most nine heights,
    // then starts over with the newest.
    if (m_measured.size() > 8) m_measured.clear();
    const int height = layOut(width, nullptr);
    m_measured.insert(width, height);
    return height;
}

const PlanCardHeader::Widths& PlanCardHeader::widths() const {
    if (m_widths.valid) return m_widths;
    // Starts from an empty record: the lists are appended to below, and leftovers in front would
    // shift the indexes by which layOut() finds the width of a badge or chip.
    m_widths = Widths{};
    m_widths.valid = true;
    m_widths.name = PlainTextLayout(m_name, kNameStyle).naturalWidth();
    if (m_tagline) m_widths.tagline = PlainTextLayout(*m_tagline, kTaglineStyle).naturalWidth();
    for (const PlanBadge& badge : m_badges) {
        // The same two kinds get an icon in layOut(); if the two tests differed, pills would be
        // measured for other contents than they show.
        const bool icon = badge.kind == PlanBadge::Kind::hot || badge.kind == PlanBadge::Kind::coupon;
        m_widths.badges.append(pillWidth(PlainTextLayout(appText(badge.labelKey), kBadgeStyle), icon, kBadgePaddingX));
    }
    // Chips are measured even while expanded. layOut() goes by shownChips(), which is either this
    // list or empty, so the indexes agree.
    for (const QString& chip : m_chips)
        m_widths.chips.append(pillWidth(PlainTextLayout(chip, kHeaderChipStyle), false, kHeaderChipPaddingX));
    return m_widths;
}

void PlanCardHeader::invalidate() {
    // Emptied before updateGeometry(), so that a layout asking again cannot be given an old
    // height.
    m_measured.clear();
    m_widths.valid = false;
    updateGeometry();
    update();
}

QPainterPath PlanCardHeader::tapShape() const {
    QPainterPath path;
    // The radius equals PlanCard::kRadius, so the tap area follows the card's corners; change the
    // two together.
    path.addRoundedRect(QRectF(rect()), 20, 20);
    return path;
}

int PlanCardHeader::layOut(int width, QPainter* painter) const {
    const AppPalette palette = AppPalette::of(this);
    const qreal left = kPadding + PlanIconTile::kSize + kTileGap;
    const qreal right = width - kPadding - kChevron - 8;
    // At a width of 360 the text ends at 360 - 16 - 24 - 8 = 312. The floor of 40 keeps the text
    // width positive in a very narrow card, where the contents may then run under the chevron.
    const qreal available = std::max<qreal>(40, right - left);
    qreal y = kPadding;

    const Widths& measured = widths();
    // The name, then the badges on its line when it takes one and they fit.
    // A name that fits on one line is measured without laying it out.
    const qreal nameWidth = std::min(std::ceil(measured.name) + 1, available);
    // With a name 120 wide and 200 available, 121 fits, and the measuring pass takes one line
    // height as the result. The painting pass lays the name out anyway, since it has to draw it.
    const bool oneLineName = measured.name + 1 <= available;
    QSizeF nameSize(nameWidth, kNameStyle.lineHeight());
    int nameLines = 1;
    if (painter || !oneLineName) {
        PlainTextLayout name(m_name, kNameStyle.withColor(palette.textPrimary));
        name.setMaxLines(2);
        nameSize = name.layout(nameWidth);
        nameLines = name.lineCount();
        if (painter) name.paint(*painter, QPointF(left, y));
    }
    qreal x = left + nameSize.width() + kItemGap;
    qreal lineTop = y;
    qreal lineHeight = nameSize.height();
    // After a two-line name the badges begin on a row of their own, 4 below it. After a one-line
    // name they start on its line and are centred in its height.
    if (nameLines > 1) {
        x = left;
        lineTop = y + nameSize.height() + 4;
        lineHeight = kBadgeHeight;
    }
    for (int i = 0; i < m_badges.size(); ++i) {
        const PlanBadge& badge = m_badges[i];
        const bool icon = badge.kind == PlanBadge::Kind::hot || badge.kind == PlanBadge::Kind::coupon;
        const qreal w = std::min(measured.badges.value(i), available);
        // Wraps when the pill would pass the right edge. With left at 70 and 200 available, a
        // badge 60 wide at 220 would end at 280, past 270, so it moves down. The x > left test
        // leaves the first pill of a row in place, since a new row would give it no more room.
        if (x + w > left + available && x > left) {
            x = left;
            lineTop += lineHeight + 4;
            lineHeight = kBadgeHeight;
        }
        const QRectF pill(x, lineTop + (lineHeight - kBadgeHeight) / 2, w, kBadgeHeight);
        if (painter) {
            QColor fg;
            painter->setPen(Qt::NoPen);
            switch (badge.kind) {
                case PlanBadge::Kind::current:
                    fg = palette.brand;
                    painter->setBrush(withOpacity(palette.brand, 0.10));
                    break;
                case PlanBadge::Kind::membership:
                    fg = palette.textSecondary;
                    painter->setBrush(withOpacity(palette.textSecondary, 0.10));
                    break;
                case PlanBadge::Kind::hot:
                    fg = Qt::white;
                    painter->setBrush(palette.brandGradient(pill));
                    break;
                case PlanBadge::Kind::coupon:
                    fg = palette.error;
                    painter->setBrush(withOpacity(palette.error, 0.10));
                    break;
            }
            painter->drawRoundedRect(pill, kBadgeHeight / 2, kBadgeHeight / 2);
            qreal tx = pill.left() + kBadgePaddingX;
            if (icon) {
                const AppIcon glyph =
                    badge.kind == PlanBadge::Kind::hot ? PlansIcons::localFireDepartment : PlansIcons::localOffer;
                AppIcons::paint(*painter, QRectF(tx, pill.center().y() - kBadgeIcon / 2, kBadgeIcon, kBadgeIcon), glyph,
                                kBadgeIcon, fg);
                tx += kBadgeIcon + 3;
            }
            PlainTextLayout label(appText(badge.labelKey), kBadgeStyle.withColor(fg));
            label.setMaxLines(1);
            // An empty label would leave a width of 0 here; the floor gives the text layout a
            // positive one.
            const QSizeF size = label.layout(std::max<qreal>(1, pill.right() - kBadgePaddingX - tx));
            label.paint(*painter, QPointF(tx, pill.center().y() - size.height() / 2));
        }
        x += w + kItemGap;
    }
    y = lineTop + lineHeight;

    if (m_tagline) {
        y += 4;
        // As with the name, the measuring pass lays the tagline out only when it does not fit on
        // one line.
        if (painter || measured.tagline + 1 > available) {
            PlainTextLayout tagline(*m_tagline, kTaglineStyle.withColor(palette.textSecondary));
            tagline.setMaxLines(2);
            const QSizeF size = tagline.layout(available);
            if (painter) tagline.paint(*painter, QPointF(left, y));
            y += size.height();
        } else {
            y += kTaglineStyle.lineHeight();
        }
    }

    const QStringList chips = shownChips();
    if (!chips.isEmpty()) {
        y += kHeaderSectionGap;
        x = left;
        for (int i = 0; i < chips.size(); ++i) {
            const qreal w = std::min(measured.chips.value(i), available);
            // The same wrapping as for the badges. With chips of 100, 90 and 80 in a width of 200,
            // the second ends at 196 and the third would start at 202, so it drops to the next
            // row; the rows then take 24 + 6 + 24 = 54.
            if (x + w > left + available && x > left) {
                x = left;
                y += kChipHeight + kHeaderLineGap;
            }
            if (painter) {
                PlainTextLayout text(chips[i], kHeaderChipStyle.withColor(palette.textSecondary));
                text.setMaxLines(1);
                const QRectF pill(x, y, w, kChipHeight);
                painter->setPen(Qt::NoPen);
                painter->setBrush(withOpacity(palette.textSecondary, 0.10));
                painter->drawRoundedRect(pill, kChipHeight / 2, kChipHeight / 2);
                const QSizeF size = text.layout(std::max<qreal>(1, w - 2 * kHeaderChipPaddingX));
                text.paint(*painter, QPointF(x + kHeaderChipPaddingX, pill.center().y() - size.height() / 2));
            }
            x += w + kItemGap;
        }
        y += kChipHeight;
    }
    // The icon tile stands beside the text, so a short text must not make the header lower than
    // the tile. Rounding up keeps the last fraction of a pixel inside the widget.
    const qreal contentBottom = std::max<qreal>(y, kPadding + PlanIconTile::kSize);
    return static_cast<int>(std::ceil(contentBottom + kPadding));
}

void PlanCardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted first, so that the tile, the texts and the chevron lie on top of it.
    paintInk(painter, m_accent);
    PlanIconTile::paint(painter, QRectF(kPadding, kPadding, PlanIconTile::kSize, PlanIconTile::kSize), m_icon,
                        m_accent);
    layOut(width(), &painter);
    // The chevron, turned by the expansion.
    const QRectF chevron(width() - kPadding - kChevron, kPadding + (PlanIconTile::kSize - kChevron) / 2.0, kChevron,
                         kChevron);
    // Moving the origin to the middle of the chevron and back makes it turn in place; a value of
    // 0.5 gives 90 degrees.
    painter.save();
    painter.translate(chevron.center());
    painter.rotate(180.0 * chevronTurn());
    painter.translate(-chevron.center());
    AppIcons::paint(painter, chevron, AppIcons::expandMore, kChevron, AppPalette::of(this).textSecondary);
    painter.restore();
}

void PlanCardHeader::changeEvent(QEvent* event) {
    // Badge labels are translated inside widths() and layOut(), so widths measured in the old
    // language no longer fit.
    if (event->type() == QEvent::LanguageChange) invalidate();
    TappableWidget::changeEvent(event);
}

#include "moc_plan_card_header.cpp"
