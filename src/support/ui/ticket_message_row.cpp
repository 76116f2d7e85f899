/*
 * Measures, draws and handles selection for one message of a conversation. All vertical positions
 * and the wrapped text come from one Geometry, used by heightFor before a row exists and later by
 * painting and hit testing, so the measured and the drawn row cannot differ. The selection is a
 * pair of character positions, m_anchor and m_cursor, set by the mouse or by selectAll and read by
 * copying and painting. They index the message itself, which works because the laid-out text has
 * the same length.
 */
#include "support/ui/ticket_message_row.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kBodyStyle{14, 400, 1.45, {}};
const TextStyle kLabelStyle{11, 600, 1.35, {}};
const TextStyle kTimeStyle{11, 400, 1.35, {}};
const TextStyle kDateStyle{12, 400, 1.35, {}};
constexpr qreal kOutline = 0.8;
constexpr qreal kDateGap = 10;

// Line breaks as the text layout breaks them (one character each way, so
// positions map back to the message one to one).
QString layoutTextOf(const QString& message) {
    QString text = message;
    // A pair becomes a space and a break, not a single character: "a\r\nb" stays four long and b
    // keeps index 3. This has to run before the lone \r is replaced, or each pair would give two
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" \n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

qreal labelHeight() {
    // Also the height reserved for the time under the bubble, which is drawn in kTimeStyle. That
    // fits because both styles have size 11 and line height 1.35; change them together.
    return kLabelStyle.lineHeight();
}
}  // namespace

// The row's layout for one width, computed from top to bottom in the constructor: date line,
// author label, bubble, time below. dateTop, labelTop and timeBelowTop stay 0 when their part is
// absent, so check the item's flags before using them.
struct TicketMessageRow::Geometry {
    int width = -1;
    int windowWidth = 0;
    QTextLayout text;
    QSizeF textSize;
    qreal dateTop = 0;
    qreal labelTop = 0;
    QRectF bubble;
    qreal timeBelowTop = 0;
    qreal height = 0;

    Geometry(const TicketMessage& message, const TicketMessageItem& item, bool first, int rowWidth, int window)
        : width(rowWidth), windowWidth(window) {
        // In a window 400 wide the share gives 312, and a row of 368 leaves that as it is, so the
        // text wraps at 312 - 28 = 284. The lower bounds of 1 keep the wrap width positive for a
        // row that has no width yet.
        const qreal maxBubble = std::min<qreal>(maxBubbleWidth(window), std::max(1, rowWidth));
        const qreal textWidth = std::max<qreal>(1, maxBubble - 2 * kPaddingX);
        const qreal lineHeight = kBodyStyle.lineHeight();
        text.setText(layoutTextOf(message.message));
        text.setFont(kBodyStyle.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text.setTextOption(option);
        // Keeps the shaped text after endLayout, so that repaints, for instance during a selection
        // drag, do not shape it again.
        text.setCacheEnabled(true);
        text.beginLayout();
        qreal y = 0;
        qreal widest = 0;
        for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
            line.setLineWidth(textWidth);
            // Lines advance by the style's line height, not by the font's own, and each is centred
            // in its step. cursorAt divides by the same step to find a line, so the two must stay
            // in agreement.
            line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
            widest = std::max(widest, line.naturalTextWidth());
            y += lineHeight;
        }
        text.endLayout();
        // The bubble shrinks to its widest line, so a short message gets a narrow bubble. Rounding
        // up keeps the last glyph inside, and an empty message still gets the height of one line.
        textSize = QSizeF(std::min(textWidth, std::ceil(widest)), std::max(y, lineHeight));

        qreal top = 0;
        // A date line replaces the run gap rather than adding to it. It starts 16 down, or at 0 in
        // the first row, and leaves 12 below itself. Without one, a new run is set off by 12 and a
        // bubble that continues a run by 2.
        if (item.separator) {
            if (!first) top += kSeparatorAbove;
            dateTop = top;
            top += kDateStyle.lineHeight() + kSeparatorBelow;
        } else {
            top += item.flags.startsRun ? kRunGap : kJoinGap;
        }
        if (item.authorLabel) {
            labelTop = top;
            top += labelHeight() + kLabelGap;
        }
        const qreal bubbleWidth = textSize.width() + 2 * kPaddingX;
        // The user's bubble ends at the row's right edge: in a row of 360, text 100 wide makes a
        // bubble of 128 that starts at 232.
        const qreal left = message.isMe ? rowWidth - bubbleWidth : 0;
        bubble = QRectF(left, top, bubbleWidth, textSize.height() + 2 * kPaddingY);
        top = bubble.bottom();
        if (item.timeBelow) {
            timeBelowTop = top + kLabelGap;
            top = timeBelowTop + labelHeight();
        }
        // Rounded up here, so the cast to int in heightFor drops nothing and the last pixel row is
        // not cut.
        height = std::ceil(top);
    }

    QPointF textOrigin() const { return bubble.topLeft() + QPointF(kPaddingX, kPaddingY); }
};

TicketMessageRow::TicketMessageRow(TicketMessage message, TicketMessageItem item, bool first, int windowWidth,
                                   QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_item(item), m_first(first), m_windowWidth(windowWidth) {
    setObjectName(QStringLiteral("TicketMessageRow"));
    // Key events go to the focused widget, so a click has to give the row focus before the copy
    // and select-all keys can reach it.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

// Defined here because the unique_ptr needs the complete Geometry to delete it; the header only
// declares that type.
TicketMessageRow::~TicketMessageRow() = default;

qreal TicketMessageRow::maxBubbleWidth(int windowWidth) {
    // Window 200 gives 156, raised to 220; window 500 gives 390; window 1000 gives 780, lowered to
    // 560. The Geometry constructor limits the result further to the row's width.
    return std::clamp(windowWidth * kBubbleShare, kMinBubble, kMaxBubble);
}

int TicketMessageRow::heightFor(const TicketMessage& message, const TicketMessageItem& item, bool first, int rowWidth,
                                int windowWidth) {
    return static_cast<int>(Geometry(message, item, first, rowWidth, windowWidth).height);
}

int TicketMessageRow::heightForWidth(int width) const {
    return heightFor(m_message, m_item, m_first, width, m_windowWidth);
}

QSize TicketMessageRow::sizeHint() const {
    const int width = std::max(this->width(), 320);
    return QSize(width, heightForWidth(width));
}

const TicketMessageRow::Geometry& TicketMessageRow::geometry() const {
    // Width is the only key, as the message, item, first flag and window width do not change after
    // construction. Another window width therefore needs a new row. The reference returned is
    // valid until the next call at a different width.
    if (!m_geometry || m_geometry->width != width())
        m_geometry = std::make_unique<Geometry>(m_message, m_item, m_first, width(), m_windowWidth);
    return *m_geometry;
}

QString TicketMessageRow::authorText() const {
    if (!m_item.authorLabel) return {};
    return appText(m_message.isMe ? QStringLiteral("tickets.author.me") : QStringLiteral("tickets.author.staff"));
}

QString TicketMessageRow::timeText() const {
    if (!m_item.timeAbove && !m_item.timeBelow) return {};
    return formatTicketTime(m_message.createdAt);
}

QString TicketMessageRow::dateText() const {
    if (!m_item.separator) return {};
    return formatDateOrDash(m_message.createdAt);
}

QRectF TicketMessageRow::bubbleRect() const {
    return geometry().bubble;
}

TicketBubbleCorners TicketMessageRow::corners() const {
    return ticketBubbleRadius(m_message, m_item.flags);
}

QString TicketMessageRow::selectedText() const {
    // Equal positions mean a click without a drag, which selects nothing. The order does not
    // matter: anchor 5 and cursor 2 give three characters from index 2. They are cut from the
    // original message, so copied text keeps its own line breaks.
    if (m_anchor < 0 || m_cursor < 0 || m_anchor == m_cursor) return {};
    const int from = std::min(m_anchor, m_cursor);
    return m_message.message.mid(from, std::max(m_anchor, m_cursor) - from);
}

void TicketMessageRow::selectAll() {
    m_anchor = 0;
    m_cursor = static_cast<int>(m_message.message.size());
    update();
}

int TicketMessageRow::cursorAt(const QPointF& point) const {
    const Geometry& shape = geometry();
    const QPointF local = point - shape.textOrigin();
    const QTextLayout& text = shape.text;
    if (text.lineCount() == 0) return 0;
    const qreal lineHeight = kBodyStyle.lineHeight();
    // With a line height of 20 and three lines, y = 45 falls on index 2. The clamp only keeps the
    // index valid; a point above the text gives position 0 and one below it the end of the
    // message, so a drag that leaves the bubble selects up to that end.
    const int index = std::clamp(static_cast<int>(std::floor(local.y() / lineHeight)), 0, text.lineCount() - 1);
    if (local.y() < 0) return 0;
    if (local.y() >= text.lineCount() * lineHeight) return static_cast<int>(m_message.message.size());
    return text.lineAt(index).xToCursor(local.x());
}

void TicketMessageRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Both ends meet at the click, which drops the previous selection. Other buttons leave it
        // alone, so a right click can still copy it.
        m_anchor = m_cursor = cursorAt(event->position());
        update();
    }
    QWidget::mousePressEvent(event);
}

void TicketMessageRow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton && m_anchor >= 0) {
        m_cursor = cursorAt(event->position());
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TicketMessageRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (bubbleRect().contains(event->position())) selectAll();
    QWidget::mouseDoubleClickEvent(event);
}

void TicketMessageRow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TicketMessageRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!bubbleRect().contains(event->pos())) return;
    // With nothing selected the menu copies the whole message, so its one action always has text
    // to work on unless the message is empty.
    if (selectedText().isEmpty()) selectAll();
    QMenu menu(this);
    menu.addAction(appText(QStringLiteral("common.copy")), this, [this] { copySelection(); });
    menu.exec(event->globalPos());
}

void TicketMessageRow::copySelection() const {
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TicketMessageRow::changeEvent(QEvent* event) {
    // A repaint is enough: Geometry reserves fixed line heights for the label, date and time, so
    // their translated texts do not change the row's height.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

void TicketMessageRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const Geometry& shape = geometry();
    const bool mine = m_message.isMe;

    if (m_item.separator) {
        PlainTextLayout date(dateText(), kDateStyle.withColor(palette.textSecondary));
        date.setWrap(false);
        const QSizeF size = date.layout(width());
        const qreal left = (width() - size.width()) / 2;
        const qreal middle = shape.dateTop + kDateStyle.lineHeight() / 2;
        // A hairline runs on each side of the centred date, stopping 10 short of it. In a row of
        // 300 with a date 80 wide they cover 0 to 100 and 200 to 300. The lower bound of 0 drops
        // them when the date fills the row.
        painter.fillRect(QRectF(0, middle - 0.5, std::max<qreal>(0, left - kDateGap), 1), palette.brandTint);
        painter.fillRect(QRectF(left + size.width() + kDateGap, middle - 0.5,
                                std::max<qreal>(0, width() - left - size.width() - kDateGap), 1),
                         palette.brandTint);
        date.paint(painter, QPointF(left, shape.dateTop));
    }

    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;
    if (m_item.authorLabel) {
        QList<TextSpan> spans{{authorText(), kLabelStyle.withColor(palette.textSecondary)}};
        const QString time = m_item.timeAbove ? timeText() : QString();
        if (!time.isEmpty()) spans.append({QStringLiteral("  ") + time, kTimeStyle.withColor(palette.textSecondary)});
        PlainTextLayout label;
        label.setSpans(spans);
        label.setAlignment(side);
        label.setMaxLines(1);
        label.layout(width());
        label.paint(painter, QPointF(0, shape.labelTop));
    }

    const TicketBubbleCorners radii = corners();
    const QRectF box = shape.bubble;
    QPainterPath path;
    // Clockwise from the top left, with a separate radius for each corner. arcTo counts angles
    // anticlockwise from three o'clock, so each corner sweeps -90. With a radius of 0 the lines
    // already meet in the corner, which stays square.
    path.moveTo(box.left() + radii.topLeft, box.top());
    path.lineTo(box.right() - radii.topRight, box.top());
    path.arcTo(QRectF(box.right() - 2 * radii.topRight, box.top(), 2 * radii.topRight, 2 * radii.topRight), 90, -90);
    path.lineTo(box.right(), box.bottom() - radii.bottomRight);
    path.arcTo(QRectF(box.right() - 2 * radii.bottomRight, box.bottom() - 2 * radii.bottomRight, 2 * radii.bottomRight,
                      2 * radii.bottomRight),
               0, -90);
    path.lineTo(box.left() + radii.bottomLeft, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * radii.bottomLeft, 2 * radii.bottomLeft, 2 * radii.bottomLeft), 270,
               -90);
    path.lineTo(box.left(), box.top() + radii.topLeft);
    path.arcTo(QRectF(box.left(), box.top(), 2 * radii.topLeft, 2 * radii.topLeft), 180, -90);
    path.closeSubpath();
    if (mine) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brand);
    } else {
        painter.setPen(QPen(palette.brandTint, kOutline));
        painter.setBrush(palette.surfaceVariant);
    }
    painter.drawPath(path);

    const QColor ink = mine ? QColor(Qt::white) : palette.textPrimary;
    QList<QTextLayout::FormatRange> selections;
    if (m_anchor >= 0 && m_cursor >= 0 && m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        // The layout wants a start and a positive length, so a backwards drag is put in order
        // here, as in selectedText.
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        QColor highlight = mine ? QColor(255, 255, 255, 90) : palette.brand;
        if (!mine) highlight.setAlphaF(0.28);
        range.format.setBackground(highlight);
        range.format.setForeground(ink);
        selections.append(range);
    }
    // The pen still belongs to the bubble's outline, or is none for the user's own messages; the
    // text outside a selection is drawn with the pen set here.
    painter.setPen(ink);
    shape.text.draw(&painter, shape.textOrigin(), selections);

    if (m_item.timeBelow) {
        PlainTextLayout time(timeText(), kTimeStyle.withColor(palette.textSecondary));
        time.setAlignment(side);
        time.setMaxLines(1);
        time.layout(width());
        time.paint(painter, QPointF(0, shape.timeBelowTop));
    }
}

#include "moc_ticket_message_row.cpp"
