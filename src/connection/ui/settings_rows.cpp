/*
 * Measures and paints settings rows, their captions and the card that stacks them. SettingsRow
 * owns the shared geometry: subclasses report a trailing width and paint into that box, and the
 * title and subtitle wrap in the remaining width, so a row's height depends on its width. When a
 * row's content changes, updateGeometry() prompts the surrounding group to stack its rows again.
 * Choice and value rows start a coroutine on tap and hand the result to a handler. They do not
 * change their own displayed value, so the owner must call setCurrent() or setShownValue().
 */
#include "connection/ui/settings_rows.h"

#include "connection/ui/settings_choice_sheet.h"
#include "connection/ui/settings_icons.h"
#include "connection/ui/settings_value_editor.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/preferred_height.h"
#include "core/ui/kit/text_style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace {
const TextStyle kRowsTitleStyle{14, 600, 1.4, {}};
const TextStyle kSubtitleStyle{12, 400, 1.4, {}};
const TextStyle kValueStyle{14, 600, 1.4, {}};
const TextStyle kChoiceStyle{13, 500, 1.4, {}};
constexpr qreal kChevronSize = 20;
constexpr qreal kTrailingGap = 4;
constexpr int kMinRowHeight = 56;
constexpr qreal kCaptionSpacing = 0.8;
constexpr int kCaptionBottom = 8;

// Shared by measuring and painting, so both break lines alike. The default maxLines of 0 leaves
// the ellipsis off, as titles and subtitles need; trailing labels pass 1 and are cut with an
// ellipsis.
PlainTextLayout laidOut(const QString& text, const TextStyle& style, qreal width, int maxLines = 0) {
    PlainTextLayout layout(text, style);
    layout.setMaxLines(maxLines);
    layout.setEllipsis(maxLines > 0);
    layout.layout(width);
    return layout;
}

// Must skip the same rows and use the same height function as layoutRows(), or the card's height
// and its rows would disagree. Three rows of 56 with one hidden give 112.
int rowContentHeight(const QList<QWidget*>& rows, int width) {
    int height = 0;
    for (QWidget* row : rows) {
        if (row->isHidden()) continue;
        height += preferredHeightAt(row, width);
    }
    return height;
}
}  // namespace

// --- SettingsSectionHeader ----------------------------------------------------

SettingsSectionHeader::SettingsSectionHeader(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A repaint is enough, because sizeHint() does not depend on the text.
void SettingsSectionHeader::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    update();
}

QFont SettingsSectionHeader::captionFont() const {
    QFont font = TextStyle{kSize, 700, 1.4, {}}.font();
    // Set on the font itself, so the metrics that paintEvent() uses to shorten the text count the
    // spacing too.
    font.setLetterSpacing(QFont::AbsoluteSpacing, kCaptionSpacing);
    return font;
}

QSize SettingsSectionHeader::sizeHint() const {
    const TextStyle style{kSize, 700, 1.4, {}};
    // The extra kCaptionBottom stays empty below the text: paintEvent() draws in a box of one line
    // height at the top.
    return QSize(200, static_cast<int>(std::ceil(style.lineHeight())) + kCaptionBottom);
}

void SettingsSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(captionFont());
    painter.setPen(AppPalette::of(this).textSecondary);
    const TextStyle style{kSize, 700, 1.4, {}};
    const QRectF box(kIndent, 0, width() - kIndent, style.lineHeight());
    // The metrics come from the painter, so setFont() has to run first for the text to be cut at
    // the right width.
    drawCachedText(painter, box, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(m_text, Qt::ElideRight, static_cast<int>(box.width())));
}

// --- SettingsGroup --------------------------------------------------------------

SettingsGroup::SettingsGroup(QList<QWidget*> rows, QWidget* parent) : QWidget(parent), m_rows(std::move(rows)) {
    for (QWidget* row : m_rows) row->setParent(this);
    // The first and last rows' highlights follow the card's corners.
    TappableWidget::clipInkToCorners(this, CornerRadii::all(kRadius));
    // Fixed height together with height-for-width makes a parent layout give the card the height
    // of its rows at the current width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SettingsGroup::heightForWidth(int width) const {
    return rowContentHeight(m_rows, width);
}

QSize SettingsGroup::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

void SettingsGroup::resizeEvent(QResizeEvent*) {
    layoutRows();
}

// Reached when a row calls updateGeometry(), as setTitle() does. updateGeometry() passes the new
// height on to the parent, and layoutRows() moves the rows even if the card's own size stays as it
// was, in which case no resize event would come.
bool SettingsGroup::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layoutRows();
    }
    return QWidget::event(event);
}

// Stacks the visible rows from the top at full width. A hidden row takes no space, so the next one
// moves up into its place.
void SettingsGroup::layoutRows() {
    int y = 0;
    for (QWidget* row : m_rows) {
        if (row->isHidden()) continue;
        const int h = preferredHeightAt(row, width());
        row->setGeometry(0, y, width(), h);
        y += h;
    }
    update();
}

void SettingsGroup::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the 1 px border covers whole pixels and is not clipped at the
    // widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(card, kRadius, kRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    for (int i = 1; i < m_rows.size(); ++i) {
        const int y = m_rows[i]->geometry().top();
        // kDividerStart of 60 equals a row's kPaddingX 16 + kIconBox 32 + kGap 12, so the line
        // begins under the text. On a card 360 wide it runs from 60 to 344.
        painter.drawRect(QRectF(kDividerStart, y - 0.5, width() - kDividerStart - kDividerEnd, 1));
    }
}

// --- SettingsRow ------------------------------------------------------------------

SettingsRow::SettingsRow(AppIcon icon, QString title, QString subtitle, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_icon(icon), m_title(std::move(title)), m_subtitle(std::move(subtitle)) {
    setOnTap(std::move(onTap));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SettingsRow::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    updateGeometry();
    update();
}

void SettingsRow::setSubtitle(const QString& subtitle) {
    if (subtitle == m_subtitle) return;
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

void SettingsRow::setRowDisabled(bool disabled) {
    if (disabled == m_disabled) return;
    m_disabled = disabled;
    update();
}

// The trailing element costs its own width plus one more gap, and nothing when it is 0. At width
// 360 a plain row leaves 360 - 32 - 32 - 12 = 284 for text, and a navigation row with its 20 px
// chevron leaves 252. The floor of 1 keeps a very narrow row from asking for a zero or negative
// width.
qreal SettingsRow::textWidth(int width) const {
    const qreal trailing = trailingWidth();
    return std::max<qreal>(1, width - 2 * kPaddingX - kIconBox - kGap - (trailing > 0 ? trailing + kGap : 0));
}

// Has to add up the same parts as paintEvent(), including the 2 px between title and subtitle, or
// the text would not fit. A text block up to 32 high is covered by the icon box, giving 32 + 24 =
// 56, the minimum; a block 38.4 high rounds up to 39 and gives 63.
int SettingsRow::heightForWidth(int width) const {
    const qreal textBox = textWidth(width);
    qreal text = laidOut(m_title, kRowsTitleStyle, textBox).size().height();
    if (!m_subtitle.isEmpty()) text += 2 + laidOut(m_subtitle, kSubtitleStyle, textBox).size().height();
    return std::max(kMinRowHeight, static_cast<int>(std::ceil(std::max<qreal>(text, kIconBox))) + 2 * kPaddingY);
}

QSize SettingsRow::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

QSize SettingsRow::minimumSizeHint() const {
    return QSize(160, heightForWidth(160));
}

void SettingsRow::setDanger(bool danger) {
    if (danger == m_danger) return;
    m_danger = danger;
    update();
}

void SettingsRow::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted first, so the tap highlight lies beneath the icon and the texts.
    paintInk(painter, palette.textPrimary);

    const qreal textBox = textWidth(width());
    const QColor accent = m_danger ? palette.error : palette.brand;
    PlainTextLayout title =
        laidOut(m_title, kRowsTitleStyle.withColor(m_danger ? palette.error : palette.textPrimary), textBox);
    PlainTextLayout subtitle;
    qreal textHeight = title.size().height();
    if (!m_subtitle.isEmpty()) {
        subtitle = laidOut(m_subtitle, kSubtitleStyle.withColor(palette.textSecondary), textBox);
        textHeight += 2 + subtitle.size().height();
    }

    // The save and restore pair confines the disabled opacity to the icon box and texts; the
    // trailing element below is drawn at full strength.
    painter.save();
    if (m_disabled) painter.setOpacity(kDisabledOpacity);
    const QRectF iconBox(kPaddingX, (height() - kIconBox) / 2.0, kIconBox, kIconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, 0.1));
    painter.drawRoundedRect(iconBox, kIconBoxRadius, kIconBoxRadius);
    AppIcons::paint(painter, iconBox, m_icon, kIconSize, accent);
    const qreal textLeft = kPaddingX + kIconBox + kGap;
    // Title and subtitle are centred as one block, so a row without a subtitle has its title in
    // the middle.
    const qreal top = (height() - textHeight) / 2;
    title.paint(painter, QPointF(textLeft, top));
    if (!m_subtitle.isEmpty()) subtitle.paint(painter, QPointF(textLeft, top + title.size().height() + 2));
    painter.restore();

    const qreal trailing = trailingWidth();
    // The box spans the full row height and ends kPaddingX before the right edge, leaving vertical
    // centring to the subclass. For a 20 px chevron in a row 360 wide it runs from 324 to 344.
    if (trailing > 0) paintTrailing(painter, QRectF(width() - kPaddingX - trailing, 0, trailing, height()));
}

// --- SettingsNavRow ---------------------------------------------------------------

SettingsNavRow::SettingsNavRow(AppIcon icon, QString title, QString subtitle, std::function<void()> onTap,
                               QWidget* parent)
    : SettingsRow(icon, std::move(title), std::move(subtitle), std::move(onTap), parent) {}

qreal SettingsNavRow::trailingWidth() const {
    return kChevronSize;
}

void SettingsNavRow::paintTrailing(QPainter& painter, const QRectF& box) const {
    const QRectF chevron(box.right() - kChevronSize, box.center().y() - kChevronSize / 2, kChevronSize, kChevronSize);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    painter.save();
    // Flips the glyph about its own centre, so it points the other way but keeps its place.
    if (rightToLeft) {
        painter.translate(chevron.center());
        painter.scale(-1, 1);
        painter.translate(-chevron.center());
    }
    AppIcons::paint(painter, chevron, SettingsIcons::chevronRight, kChevronSize, AppPalette::of(this).textSecondary);
    painter.restore();
}

// --- SettingsChoiceRow ------------------------------------------------------------

SettingsChoiceRow::SettingsChoiceRow(AppIcon icon, QString title, QString subtitle, QVariant current,
                                     QList<SettingsChoiceOption> options, ChangeHandler onChanged,
                                     QVariantList disabledValues, QWidget* parent)
    : SettingsRow(icon, std::move(title), std::move(subtitle), {}, parent),
      m_current(std::move(current)),
      m_options(std::move(options)),
      m_onChanged(std::move(onChanged)),
      m_disabled(std::move(disabledValues)) {
    setOnTap([this] { fireAndForget(choose()); });
}

// Does not call the change handler, so the handler itself may call this without looping. The
// geometry is updated because a label of another width leaves the title and subtitle a different
// width, which can change the row's height.
void SettingsChoiceRow::setCurrent(const QVariant& current) {
    if (current == m_current) return;
    m_current = current;
    updateGeometry();
    update();
}

// No repaint is needed, as the row does not draw these values. A sheet that is already open keeps
// the list it was given by value.
void SettingsChoiceRow::setDisabledValues(const QVariantList& values) {
    m_disabled = values;
}

QString SettingsChoiceRow::currentLabel() const {
    for (const SettingsChoiceOption& option : m_options)
        if (option.value == m_current) return appText(option.labelKey);
    return {};
}

// The row may be destroyed while the sheet is open, so after the first co_await its members are
// reached only through the QPointer. The choice is not stored in m_current; that is left to the
// handler. Picking the value that is already current is reported as well.
QCoro::Task<> SettingsChoiceRow::choose() {
    QPointer<SettingsChoiceRow> self(this);
    QCoro::Task<std::optional<QVariant>> sheet = showSettingsChoiceSheet(title(), m_options, m_current, m_disabled);
    const std::optional<QVariant> chosen = co_await sheet;
    // Ends quietly when the sheet was dismissed, the row is gone, or no handler was given.
    if (!chosen || !self || !self->m_onChanged) co_return;
    // A copy: the handler may rebuild the row.
    const ChangeHandler handler = self->m_onChanged;
    // The local copy lives in this coroutine's frame until the awaited task ends, which also keeps
    // a lambda's captures alive while its own coroutine is suspended.
    QCoro::Task<> changing = handler(*chosen);
    co_await changing;
}

// The label with its gap may take at most 40 % of the row, and the chevron is added on top. In a
// row 360 wide, a label of 50 gives 54 + 20 = 74, while a label of 200 is capped at 144 and gives
// 164.
qreal SettingsChoiceRow::trailingWidth() const {
    const QString label = currentLabel();
    const qreal text = label.isEmpty() ? 0 : PlainTextLayout(label, kChoiceStyle).naturalWidth() + kTrailingGap;
    return std::min<qreal>(text, width() * 0.4) + kChevronSize;
}

void SettingsChoiceRow::paintTrailing(QPainter& painter, const QRectF& box) const {
    const AppPalette palette = AppPalette::of(this);
    const QRectF chevron(box.right() - kChevronSize, box.center().y() - kChevronSize / 2, kChevronSize, kChevronSize);
    AppIcons::paint(painter, chevron, SettingsIcons::unfoldMore, kChevronSize, palette.textSecondary);
    const QString label = currentLabel();
    if (label.isEmpty()) return;
    // Takes back off what trailingWidth() added: a capped box of 164 leaves 140 for the label, and
    // a longer one ends in an ellipsis.
    const qreal textWidth = box.width() - kChevronSize - kTrailingGap;
    PlainTextLayout text = laidOut(label, kChoiceStyle.withColor(palette.brand), textWidth, 1);
    text.paint(painter, QPointF(chevron.left() - kTrailingGap - text.size().width(),
                                box.center().y() - text.size().height() / 2));
}

// --- SettingsValueRow --------------------------------------------------------------

SettingsValueRow::SettingsValueRow(AppIcon icon, QString title, QString subtitle, QString shownValue, Editor editor,
                                   QWidget* parent)
    : SettingsRow(icon, std::move(title), std::move(subtitle), {}, parent),
      m_shownValue(std::move(shownValue)),
      m_editor(std::move(editor)) {
    // The once-per-frame guard covers taps only; a direct call to edit() goes past it.
    setOnTap([this] { runOncePerFrame([this] { fireAndForget(edit()); }); });
}

void SettingsValueRow::setShownValue(const QString& value) {
    if (value == m_shownValue) return;
    m_shownValue = value;
    updateGeometry();
    update();
}

// Takes effect at the next edit(). An editor already open works from the fields copied when it was
// opened.
void SettingsValueRow::setEditor(Editor editor) {
    m_editor = std::move(editor);
}

// Copies all it needs into the fields before waiting and touches no member afterwards, so unlike
// choose() it needs no QPointer to the row. A true result does not alter the shown value.
QCoro::Task<bool> SettingsValueRow::edit() {
    SettingsValueEditor::Fields fields{
        .title = title(),
        .text = m_editor.initialText.value_or(m_shownValue),
        .hint = m_editor.hint,
        .invalidMessageKey = m_editor.invalidMessageKey.value_or(QStringLiteral("vpn_settings.mixed.port.invalid")),
        .onSave = m_editor.onSave,
    };
    QCoro::Task<bool> editing = showSettingsValueEditor(std::move(fields));
    const bool saved = co_await editing;
    co_return saved;
}

// Capped at 40 % of the row, so a long value cannot crowd out the title: at width 360 it gets at
// most 144, and paintTrailing() shortens the rest.
qreal SettingsValueRow::trailingWidth() const {
    return std::min<qreal>(PlainTextLayout(m_shownValue, kValueStyle).naturalWidth(), width() * 0.4);
}

void SettingsValueRow::paintTrailing(QPainter& painter, const QRectF& box) const {
    PlainTextLayout text =
        laidOut(m_shownValue, kValueStyle.withColor(AppPalette::of(this).textPrimary), box.width(), 1);
    // Placed by the laid-out width, so the value sits flush with the box's right edge.
    text.paint(painter, QPointF(box.right() - text.size().width(), box.center().y() - text.size().height() / 2));
}

#include "moc_settings_rows.cpp"
