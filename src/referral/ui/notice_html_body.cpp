/*
 * Renders a notice's HTML in a text document that the widget lays out, paints and hit-tests
 * itself. The constructor settles the mode: blank HTML gets a placeholder label and no document,
 * other HTML a document that rebuild() fills and refills when the palette or language changes.
 * Size queries, resizing and painting share that one document and set its text width through
 * layoutTo() before using it. A link is followed when the left button goes down and up on the same
 * address.
 */
#include "referral/ui/notice_html_body.h"

#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/text_style.h"
#include "referral/ui/notice_link.h"
#include "referral/ui/notice_text_document.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace {
const TextStyle kEmptyStyle{14, 400, 1.4, {}};
const TextStyle kNoticeBodyStyle{NoticeHtmlBody::kFontSize, 400, 1.5, {}};

// A colour of the style sheet: opaque (a tint is put on the surface first).
QString cssColor(const QColor& color, const QColor& surface) {
    // The #RRGGBB form has no alpha, so without the blend a 10 % tint would come out as the full
    // colour.
    return alphaBlend(color, surface).name(QColor::HexRgb);
}

// The element styles of a notice, in the palette's colours.
QString noticeStyleSheet(const AppPalette& palette) {
    const QString brand = cssColor(palette.brand, palette.surface);
    const QString secondary = cssColor(palette.textSecondary, palette.surface);
    const QString tint = cssColor(withOpacity(palette.brand, 0.10), palette.surface);
    const double scale = TextStyle::textScale();
    // Lengths follow the user's text scale and are rounded to whole pixels: 10 at a scale of 1.25
    // is 12.5 and becomes 13px.
    const auto px = [scale](double size) { return QString::number(std::round(size * scale)) + QStringLiteral("px"); };
    // The seven arguments fill %1 to %7 in order, so a new one must keep its place in the list.
    // The percent sign of the image width is left alone because no digit follows it.
    return QStringLiteral(
               "p, ul, ol { margin-top: 0px; margin-bottom: %1; }"
               "li { margin-bottom: 2px; }"
               "a { color: %2; text-decoration: underline; }"
               "h1, h2, h3 { font-weight: bold; margin-top: %3; margin-bottom: %4; }"
               "blockquote { margin-left: %5; margin-right: 0px; margin-top: 0px; margin-bottom: %1; color: %6; }"
               "code { font-family: monospace; background-color: %7; }"
               "pre { font-family: monospace; background-color: %7; margin-top: 0px; margin-bottom: %1; }"
               "hr { margin-top: %4; margin-bottom: %4; }"
               "img { width: 100%; }")
        .arg(px(10), brand, px(12), px(6), px(NoticeHtmlBody::kQuoteIndent), secondary, tint);
}

// Qt sizes headings by steps of the base font (h1 twice its size), which a
// style sheet cannot change: the three levels get their own sizes here, all
// under the dialogs' 20 px title but h1, which matches it.
void applyHeadingSizes(QTextDocument& document) {
    static constexpr qreal kSizes[] = {20, 17, 15};
    struct Piece {
        int position;
        int length;
        QTextCharFormat format;
    };
    // The pieces are gathered first and changed afterwards, since editing formats during the walk
    // could invalidate the block and fragment iterators. The stored positions stay right because
    // only formats change, not the text.
    QList<Piece> pieces;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        // Ordinary blocks have level 0; levels 4 to 6 keep the size Qt gives them.
        if (level < 1 || level > 3) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            // Each piece keeps its own style (a link, bold) and takes the size.
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            // An absolute size takes the place of the relative step just cleared. A level 2
            // heading at a text scale of 1.2 gets 17 × 1.2 = 20.4, so 20 px; the lower bound of 1
            // keeps the size valid, as Qt needs it above zero.
            format.setProperty(QTextFormat::FontPixelSize, qMax(1, qRound(kSizes[level - 1] * TextStyle::textScale())));
            pieces.append({it.fragment().position(), it.fragment().length(), format});
        }
    }
    for (const Piece& piece : std::as_const(pieces)) {
        QTextCursor cursor(&document);
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        // This replaces the whole character format, which loses nothing because the piece carries
        // its full former format with only the size changed.
        cursor.setCharFormat(piece.format);
    }
}
}  // namespace

NoticeHtmlBody::NoticeHtmlBody(QString html, QWidget* parent)
    : QWidget(parent),
      m_html(std::move(html)),
      m_linkHandler([](const QString& address) { fireAndForget(openNoticeLink(address)); }) {
    setObjectName(QStringLiteral("NoticeHtmlBody"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), as the height depends on where the lines wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, move events come only while a button is held, and the pointer would not
    // change on hovering over a link.
    setMouseTracking(true);
    // HTML of nothing but whitespace counts as empty too. Returning early leaves the document
    // unmade, which the other methods check for.
    if (m_html.trimmed().isEmpty()) {
        m_empty = new PlainTextView(this);
        m_empty->setStyle(kEmptyStyle);
        m_empty->setTranslationKey(QStringLiteral("common.empty"));
        m_empty->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        return;
    }
    m_document = new NoticeTextDocument(this);
    // Qt's default document margin would inset the text from the widget's edges.
    m_document->setDocumentMargin(0);
    rebuild();
}

NoticeHtmlBody::~NoticeHtmlBody() = default;

QString NoticeHtmlBody::styleSheetText() const {
    return noticeStyleSheet(AppPalette::of(this));
}

// The styles come from the palette and the fonts from the locale: both are
// set again, with the HTML, whenever either changes.
void NoticeHtmlBody::rebuild() {
    if (!m_document) return;
    m_document->setDefaultFont(kNoticeBodyStyle.font());
    // Qt applies a default style sheet only to HTML set after it, so this has to come before the
    // HTML.
    m_document->setDefaultStyleSheet(styleSheetText());
    m_document->setNoticeHtml(m_html, NoticeTextDocument::Images::altText);
    // Works on the parsed blocks, so it must follow each new setting of the HTML, which brings
    // Qt's own heading sizes back.
    applyHeadingSizes(*m_document);
    layoutTo(width());
    // New fonts or margins can change the height, so the parent layout has to ask for it again.
    updateGeometry();
    update();
}

// Const for the sake of the size queries, though it does change the shared document. Widths below
// 1 become 1, because Qt takes a negative text width as no wrapping at all; an unchanged width
// skips a needless new layout.
void NoticeHtmlBody::layoutTo(int width) const {
    const qreal textWidth = std::max(1, width);
    if (m_document && m_document->textWidth() != textWidth) m_document->setTextWidth(textWidth);
}

// Leaves the document wrapped at the width asked about, which need not be the widget's own. The
// height is rounded up so that the last line is not cut: 40.2 gives 41.
int NoticeHtmlBody::heightForWidth(int width) const {
    if (m_empty) return m_empty->heightForWidth(width);
    layoutTo(width);
    return static_cast<int>(std::ceil(m_document->size().height()));
}

QSize NoticeHtmlBody::sizeHint() const {
    // With no width yet, the hint assumes 320 so that the text still wraps to a plausible height.
    const int w = width() > 0 ? width() : 320;
    return QSize(w, heightForWidth(w));
}

QSize NoticeHtmlBody::minimumSizeHint() const {
    return QSize(0, 0);
}

void NoticeHtmlBody::resizeEvent(QResizeEvent*) {
    if (m_empty) {
        // No layout manages the placeholder, so it is placed by hand at full width.
        m_empty->setGeometry(0, 0, width(), m_empty->heightForWidth(width()));
        return;
    }
    layoutTo(width());
}

void NoticeHtmlBody::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

void NoticeHtmlBody::paintEvent(QPaintEvent* event) {
    if (!m_document) return;
    // A size query may have wrapped the document at another width since the last paint.
    layoutTo(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted before the document so that the text lies on top of the bars.
    paintQuoteBars(painter);
    const AppPalette palette = AppPalette::of(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = this->palette();
    context.palette.setColor(QPalette::Text, palette.textPrimary);
    // The rule of an <hr>.
    context.palette.setColor(QPalette::Dark, alphaBlend(palette.brandTint, palette.surface));
    // The clip lets the document layout skip blocks outside the area to repaint.
    context.clip = QRectF(event->rect());
    painter.setClipRect(event->rect());
    m_document->documentLayout()->draw(&painter, context);
}

// One bar per quote level, beside the blocks a quote indents, joined over
// the gaps between the blocks of one quote.
void NoticeHtmlBody::paintQuoteBars(QPainter& painter) const {
    const QColor bar = AppPalette::of(this).brand;
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    struct Run {
        int level;
        qreal top;
        qreal bottom;
    };
    QList<Run> runs;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        const int level = static_cast<int>(block.blockFormat().leftMargin() / kQuoteIndent + 0.01);
        if (level <= 0) continue;
        // The block's lines, without the margins above and below.
        const QRectF box = layout->blockBoundingRect(block);
        const qreal top = box.top();
        const qreal bottom = box.bottom();
        const QTextBlock previous = block.previous();
        const bool continues = !runs.isEmpty() && previous.isValid() &&
                               static_cast<int>(previous.blockFormat().leftMargin() / kQuoteIndent + 0.01) > 0;
        // An indented block right after another indented one extends the last run: blocks at 0 to
        // 20 and 30 to 50 become one run from 0 to 50.
        if (continues) {
            runs.last().bottom = bottom;
            runs.last().level = std::max(runs.last().level, level);
        } else {
            runs.append({level, top, bottom});
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar);
    for (const Run& run : runs)
        for (int level = 0; level < run.level; ++level)
            painter.drawRoundedRect(QRectF(level * kQuoteIndent, run.top, kQuoteBar, run.bottom - run.top), 1.5, 1.5);
}

// Takes widget coordinates unchanged, since the document is painted at the widget's origin. Empty
// without a document or a link at that point.
QString NoticeHtmlBody::anchorAt(const QPointF& point) const {
    if (!m_document) return {};
    return m_document->documentLayout()->anchorAt(point);
}

// Covers only the first piece of text with this address, and of that only the part on the line
// where it starts. A null rectangle means no match.
QRectF NoticeHtmlBody::anchorRect(const QString& address) const {
    if (!m_document) return {};
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != address) continue;
            const QTextLayout* lines = block.layout();
            // Text lines count from the start of their block, while fragment positions count from
            // the start of the document.
            const int offset = fragment.position() - block.position();
            const QTextLine line = lines->lineForTextPosition(offset);
            if (!line.isValid()) continue;
            const QPointF origin = lines->position();
            const qreal left = line.cursorToX(offset);
            // The right edge stops at the line's end: a piece at offset 10 with length 30 on a
            // line ending at 25 is measured to min(40, 25) = 25.
            const qreal right =
                line.cursorToX(std::min(offset + fragment.length(), line.textStart() + line.textLength()));
            return QRectF(origin.x() + left, origin.y() + line.y(), std::max(1.0, right - left), line.height());
        }
    }
    return {};
}

void NoticeHtmlBody::mousePressEvent(QMouseEvent* event) {
    // Any other button clears the remembered address, so its release cannot follow a link.
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(event->position()) : QString();
    if (m_pressedAnchor.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepting the press keeps the widget the receiver of the matching release.
    event->accept();
}

void NoticeHtmlBody::mouseMoveEvent(QMouseEvent* event) {
    setCursor(anchorAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void NoticeHtmlBody::mouseReleaseEvent(QMouseEvent* event) {
    // The address is taken out first, so each press serves one release at most, even when that
    // ends off the link.
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    // Addresses are compared, not positions: a release on another piece of the same link still
    // counts.
    if (pressed.isEmpty() || event->button() != Qt::LeftButton || anchorAt(event->position()) != pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The signal goes out before the handler runs, and the handler is a member, so a connected
    // slot must not delete this widget directly.
    emit linkActivated(pressed);
    if (m_linkHandler) m_linkHandler(pressed);
}

void NoticeHtmlBody::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

#include "moc_notice_html_body.cpp"
