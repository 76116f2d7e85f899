/*
 * Shows a titled list of options in a modal sheet and returns the picked value to the awaiting
 * caller. showSettingsChoiceSheet() builds the sheet, puts it into a ModalLayer and suspends on
 * the layer's completion. A tap on an enabled item closes the enclosing layer with that item's
 * value, which resumes the coroutine. Items and sheet are measured and placed by hand, so the
 * measuring code and the painting or placing code have to use the same sums.
 */
#include "connection/ui/settings_choice_sheet.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kItemPaddingX = 16;
constexpr int kItemPaddingY = 12;
constexpr int kItemGap = 12;
constexpr qreal kCheckSize = 20;
constexpr qreal kItemRadius = 12;
constexpr int kCardPadding = 8;
constexpr int kSheetTitleTop = 16;
constexpr int kSheetTitleBottom = 8;
const TextStyle kSheetTitleStyle{16, 600, 1.35, {}};
const TextStyle kSheetLabelStyle{14, 600, 1.4, {}};
const TextStyle kSheetDescriptionStyle{12, 400, 1.4, {}};
const TextStyle kNoteStyle{12, 400, 1.4, {}};

// Looked up on each call rather than stored, so it follows the current language.
QString unavailableNote() {
    return appText(QStringLiteral("vpn_settings.ipStack.unavailable"));
}
}  // namespace

// --- SettingsChoiceItem ------------------------------------------------------------

SettingsChoiceItem::SettingsChoiceItem(SettingsChoiceOption option, bool current, bool disabled, QWidget* parent)
    : TappableWidget(parent), m_option(std::move(option)), m_current(current), m_disabled(disabled) {
    // A disabled item gets no tap action at all, so it can't close the sheet with its value.
    if (!m_disabled) {
        setOnTap([this] { ModalLayer::closeEnclosing(this, m_option.value); });
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Qt layouts ask for heightForWidth() only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal SettingsChoiceItem::trailingWidth() const {
    // Disabled is tested before current: an option that is both shows the note and no check mark.
    // The note takes at most 45 % of the item, 180 of 400, which leaves the rest to the label.
    if (m_disabled)
        return std::min<qreal>(PlainTextLayout(unavailableNote(), kNoteStyle).naturalWidth(), width() * 0.45);
    return m_current ? kCheckSize : 0;
}

qreal SettingsChoiceItem::textWidth(int width) const {
    const qreal trailing = trailingWidth();
    // The gap counts only when something stands at the end. At width 400 a plain item has 400 - 32
    // = 368 for text, a current one with its check mark 400 - 32 - (20 + 12) = 336.
    return std::max<qreal>(1, width - 2 * kItemPaddingX - (trailing > 0 ? trailing + kItemGap : 0));
}

int SettingsChoiceItem::heightForWidth(int width) const {
    const qreal box = textWidth(width);
    PlainTextLayout label(appText(m_option.labelKey), kSheetLabelStyle);
    qreal height = label.layout(box).height();
    if (m_option.descriptionKey) {
        PlainTextLayout description(appText(*m_option.descriptionKey), kSheetDescriptionStyle);
        height += 2 + description.layout(box).height();
    }
    // The text height is rounded up before the paddings are added: a label of 19.6, the gap of 2
    // and a description of 16.8 make 38.4, so 39 + 24 = 63.
    return static_cast<int>(std::ceil(height)) + 2 * kItemPaddingY;
}

QSize SettingsChoiceItem::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

QPainterPath SettingsChoiceItem::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kItemRadius, kItemRadius);
    return path;
}

void SettingsChoiceItem::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintInk(painter, palette.textPrimary);

    const qreal box = textWidth(width());
    QColor labelColor = m_current ? palette.brand : palette.textPrimary;
    // Comes after the brand colour is chosen, so a disabled current option is dimmed as well.
    if (m_disabled) labelColor = withOpacity(palette.textSecondary, kDisabledOpacity);
    PlainTextLayout label(appText(m_option.labelKey), kSheetLabelStyle.withColor(labelColor));
    qreal height = label.layout(box).height();
    PlainTextLayout description;
    if (m_option.descriptionKey) {
        QColor color = palette.textSecondary;
        if (m_disabled) color = withOpacity(color, kDisabledOpacity);
        description.setText(appText(*m_option.descriptionKey), kSheetDescriptionStyle.withColor(color));
        // The same sum as in heightForWidth(), with the gap of 2; change both together, or the
        // text no longer fits the height the item asked for.
        height += 2 + description.layout(box).height();
    }
    // Label and description are centred as one block, which matters when the item is taller than
    // its text.
    const qreal top = (this->height() - height) / 2;
    label.paint(painter, QPointF(kItemPaddingX, top));
    if (m_option.descriptionKey) description.paint(painter, QPointF(kItemPaddingX, top + label.size().height() + 2));

    const qreal trailing = trailingWidth();
    const qreal right = width() - kItemPaddingX;
    if (m_disabled) {
        PlainTextLayout note(unavailableNote(), kNoteStyle.withColor(palette.textSecondary));
        // A note wider than its share wraps to a second line and is then cut with an ellipsis.
        note.setMaxLines(2);
        note.setEllipsis(true);
        const QSizeF size = note.layout(trailing);
        // Placed by its laid-out width, so the note ends at the right padding even when it is
        // narrower than its share.
        note.paint(painter, QPointF(right - size.width(), (this->height() - size.height()) / 2));
    } else if (m_current) {
        const QRectF check(right - kCheckSize, (this->height() - kCheckSize) / 2, kCheckSize, kCheckSize);
        AppIcons::paint(painter, check, AppIcons::check, kCheckSize, palette.brand);
    }
}

// --- SettingsChoiceSheet -------------------------------------------------------------

SettingsChoiceSheet::SettingsChoiceSheet(const QString& title, const QList<SettingsChoiceOption>& options,
                                         const QVariant& current, const QVariantList& disabledValues, QWidget* parent)
    : QWidget(parent), m_title(new PlainTextView(title, kSheetTitleStyle, this)) {
    setObjectName(QStringLiteral("SettingsChoiceSheet"));
    // The margin around the card is never painted, so what lies behind the sheet shows through
    // there.
    setAttribute(Qt::WA_TranslucentBackground);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    // Options are matched by QVariant equality: a current value equal to no option leaves the list
    // without a check mark, and options with equal values would all be marked.
    for (const SettingsChoiceOption& option : options)
        m_items.append(
            new SettingsChoiceItem(option, option.value == current, disabledValues.contains(option.value), this));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString SettingsChoiceSheet::title() const {
    return m_title->text();
}

int SettingsChoiceSheet::heightForWidth(int width) const {
    const int card = std::max(1, width - 2 * kMargin);
    // Widths shrink in steps: sheet, card without margins, items without card padding, title
    // without item padding. With an inner width of 400 the title gets 368, which lines it up with
    // the item labels.
    const int inner = std::max(1, card - 2 * kCardPadding);
    int height =
        kMargin + kSheetTitleTop + m_title->heightForWidth(std::max(1, inner - 2 * kItemPaddingX)) + kSheetTitleBottom;
    for (const SettingsChoiceItem* item : m_items) height += item->heightForWidth(inner);
    return height + kCardPadding + kMargin;
}

QSize SettingsChoiceSheet::sizeHint() const {
    return QSize(480, heightForWidth(480));
}

QRectF SettingsChoiceSheet::cardRect() const {
    return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void SettingsChoiceSheet::resizeEvent(QResizeEvent*) {
    // The sheet has no layout manager; its children get their places here, on each resize.
    layoutChildren();
}

void SettingsChoiceSheet::layoutChildren() {
    const QRect card = cardRect().toRect();
    const int inner = std::max(1, card.width() - 2 * kCardPadding);
    const int titleWidth = std::max(1, inner - 2 * kItemPaddingX);
    // Walks down the card in the order heightForWidth() adds up, so a change to a padding or to
    // the order of the parts belongs in both.
    int y = card.top() + kSheetTitleTop;
    const int titleHeight = m_title->heightForWidth(titleWidth);
    m_title->setGeometry(card.left() + kCardPadding + kItemPaddingX, y, titleWidth, titleHeight);
    y += titleHeight + kSheetTitleBottom;
    for (SettingsChoiceItem* item : m_items) {
        const int h = item->heightForWidth(inner);
        item->setGeometry(card.left() + kCardPadding, y, inner, h);
        y += h;
    }
}

void SettingsChoiceSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(cardRect(), kRadius, kRadius);
}

QCoro::Task<std::optional<QVariant>> showSettingsChoiceSheet(QString title, QList<SettingsChoiceOption> options,
                                                             QVariant current, QVariantList disabledValues) {
    OverlayHost* host = OverlayHost::current();
    // Without an overlay host there is nowhere to show the sheet, so the caller gets an empty
    // answer at once.
    if (!host) co_return std::nullopt;
    auto* sheet = new SettingsChoiceSheet(title, options, current, disabledValues);
    ModalLayer::Options layerOptions;
    layerOptions.kind = ModalLayer::Kind::sheet;
    layerOptions.barrierDismissible = true;
    auto* layer = new ModalLayer(host, sheet, layerOptions);
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(layer->completion());
    // The coroutine waits here until the layer completes; the task is held in a local, so it lives
    // across the suspension.
    const std::optional<QVariant> value = co_await answer;
    co_return value;
}

#include "moc_settings_choice_sheet.cpp"
