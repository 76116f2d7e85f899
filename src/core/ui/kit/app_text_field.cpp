/*
 * A text field that draws its own box, border, label, placeholder and error line around a
 * transparent Qt editor, either a QLineEdit or a QPlainTextEdit. User edits run through
 * applyEdit(), which applies the formatters and reports the accepted text, while setText()
 * bypasses both. Focus changes of the editor arrive through eventFilter() and drive m_float, the
 * label animation, whose value placeEditor() turns into the editor's position. Height depends on
 * the width, since the error text wraps, so changes to the error or the line count call
 * updateGeometry().
 */
#include "core/ui/kit/app_text_field.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
const TextStyle kInputStyle{14, 400, 1.4, {}};
const TextStyle kFloatingLabelStyle{12, 400, 1.3, {}};
const TextStyle kErrorStyle{12, 400, 1.3, {}};
constexpr int kLeadingBox = 48;
constexpr qreal kLeadingIcon = 20;
constexpr int kErrorGap = 6;
// Focused, the label floats in the top padding and the text moves down to
// make room; the field's height stays.
constexpr qreal kFloatingLabelTop = 5;
constexpr qreal kFocusedShift = 6;
// QLineEdit draws its text this far in from its left edge.
constexpr qreal kLineEditTextMargin = 2;

// The editor's look: "•" for hidden characters and a 2 px cursor.
class FieldStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Shared by all fields and owned by the application object, because setStyle() leaves ownership
// with the caller.
QStyle* fieldStyle() {
    static FieldStyle* style = [] {
        auto* created = new FieldStyle;
        created->setParent(qApp);
        return created;
    }();
    return style;
}

// The multi-line editor's height for `lines` lines, so that the lines the
// field makes room for never scroll: the editor lays each line out on whole
// pixels at the font's own spacing (taller than the style's line height in
// the CJK faces) and counts the last line as shown only with one pixel to
// spare below it.
int multiLineEditorHeight(const QPlainTextEdit* editor, int lines) {
    const qreal line = std::max<qreal>(kInputStyle.lineHeight(), QFontMetricsF(editor->font()).lineSpacing());
    // Rounded up per line before multiplying, as the editor does: three lines of 19.6 need 3 * 20
    // + 1 = 61, where rounding the sum would give 59 and let the text scroll.
    return static_cast<int>(std::ceil(line)) * lines + 1;
}

Qt::InputMethodHints hintsFor(AppTextField::KeyboardType type, bool obscure) {
    Qt::InputMethodHints hints;
    switch (type) {
        case AppTextField::KeyboardType::emailAddress:
            hints = Qt::ImhEmailCharactersOnly;
            break;
        case AppTextField::KeyboardType::number:
            hints = Qt::ImhFormattedNumbersOnly;
            break;
        case AppTextField::KeyboardType::phone:
            hints = Qt::ImhDialableCharactersOnly;
            break;
        case AppTextField::KeyboardType::url:
            hints = Qt::ImhUrlCharactersOnly;
            break;
        case AppTextField::KeyboardType::multiline:
            hints = Qt::ImhMultiLine;
            break;
        case AppTextField::KeyboardType::text:
            break;
    }
    // Added to the hints of the type rather than replacing them, so a hidden number field still
    // asks for a number keyboard.
    if (obscure) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    return hints;
}

void makeTransparent(QWidget* editor) {
    QPalette palette = editor->palette();
    // The field paints its box and placeholder itself, and a parent is painted before its
    // children; an opaque base would cover both.
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    editor->setAutoFillBackground(false);
}
}  // namespace

AppTextField::AppTextField(Fields fields, QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)), m_float(new AppAnimation(150ms, easeOutCurve(), this)) {
    setObjectName(QStringLiteral("AppTextField"));
    // The editor moves along with the label, so each animation step needs a new placement as well
    // as a repaint.
    connect(m_float, &AppAnimation::valueChanged, this, [this] {
        placeEditor();
        update();
    });
    // Hidden text needs QLineEdit's password mode, so `obscure` wins over maxLines. Just one of
    // m_line and m_multi is created here, and the other methods test one of them to know which
    // editor they have.
    const bool singleLine = m_fields.obscure || m_fields.maxLines <= 1;
    QWidget* editor = nullptr;
    if (singleLine) {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setStyle(fieldStyle());
        m_line->setEchoMode(m_fields.obscure ? QLineEdit::Password : QLineEdit::Normal);
        m_line->setTextMargins(0, 0, 0, 0);
        // textEdited comes only from the user's edits, not from setText(), so this path needs no
        // m_applying check.
        connect(m_line, &QLineEdit::textEdited, this,
                [this](const QString& text) { applyEdit(text, m_line->cursorPosition()); });
        connect(m_line, &QLineEdit::returnPressed, this, [this] { emit submitted(text()); });
        editor = m_line;
    } else {
        m_multi = new QPlainTextEdit(this);
        AppScrollBar::install(m_multi);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setStyle(fieldStyle());
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->document()->setDocumentMargin(0);
        m_multi->viewport()->setAutoFillBackground(false);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            // QPlainTextEdit has no signal for user edits alone: textChanged also fires when the
            // field itself sets the text. Without the flag, applyEdit() would call itself again
            // through its own setPlainText().
            if (!m_applying) applyEdit(m_multi->toPlainText(), m_multi->textCursor().position());
        });
        editor = m_multi;
    }
    makeTransparent(editor);
    QFont font = kInputStyle.font();
    // Hidden text is only bullets: a Latin face keeps them narrow (the CJK
    // faces draw a full-width one).
    if (m_fields.obscure) font.setFamilies(QStringList{QStringLiteral("DejaVu Sans")} + font.families());
    editor->setFont(font);
    editor->setInputMethodHints(hintsFor(keyboardType(), m_fields.obscure));
    // Keyboard focus sits on the editor, not on this widget, so focus changes have to be watched
    // there.
    editor->installEventFilter(this);
    editor->setEnabled(m_fields.enabled);
    if (m_fields.trailing) {
        m_trailing = m_fields.trailing;
        // The field becomes the parent and so deletes the trailing widget with itself;
        // placeEditor() gives it its place.
        m_trailing->setParent(this);
    }
    setFocusProxy(editor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A wrapped error makes a narrow field taller, so the layout has to ask heightForWidth()
    // instead of relying on one fixed height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString AppTextField::text() const {
    return m_line ? m_line->text() : m_multi->toPlainText();
}

// Sets the text without running the formatters or emitting textChanged; m_applying keeps the
// multi-line editor's signal from doing either.
void AppTextField::setText(const QString& text) {
    m_applying = true;
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
    m_applying = false;
    // The next edit is compared with this value and formatted against it, so it must match what
    // the editor now holds, with the cursor at the end.
    m_lastValue = {text, static_cast<int>(text.size())};
    // Set from outside, the label takes its place at once.
    m_float->setValue(showsFloatingLabel() ? 1 : 0);
    // Called even if the label stays where it is, because a new number of lines changes the
    // editor's height.
    placeEditor();
    update();
}

bool AppTextField::showsFloatingLabel() const {
    return m_focused || !text().isEmpty();
}

void AppTextField::setReservesErrorLine(bool reserves) {
    if (m_fields.reservesErrorLine == reserves) return;
    m_fields.reservesErrorLine = reserves;
    updateGeometry();
    update();
}

void AppTextField::setErrorText(std::optional<QString> errorText) {
    m_fields.errorText = std::move(errorText);
    updateGeometry();
    update();
}

void AppTextField::setLabel(const QString& label) {
    m_fields.label = label;
    update();
}

void AppTextField::setHint(std::optional<QString> hint) {
    m_fields.hint = std::move(hint);
    update();
}

void AppTextField::setFieldEnabled(bool enabled) {
    m_fields.enabled = enabled;
    editor()->setEnabled(enabled);
    // Drops the focused look at once. If the editor's own FocusOut arrives too, setFocused()
    // ignores the repeat and focusChanged is emitted only once.
    if (!enabled) setFocused(false);
    update();
}

int AppTextField::effectiveMaxLines() const {
    return m_fields.obscure ? 1 : std::max(1, m_fields.maxLines);
}

AppTextField::KeyboardType AppTextField::keyboardType() const {
    if (m_fields.keyboardType) return *m_fields.keyboardType;
    return effectiveMaxLines() == 1 ? KeyboardType::text : KeyboardType::multiline;
}

QWidget* AppTextField::editor() const {
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

QColor AppTextField::accent() const {
    return m_fields.accent.value_or(AppPalette::of(this).brand);
}

qreal AppTextField::borderWidth() const {
    // The error is tested before the enabled state, so a disabled field with an error still has a
    // border; 0 means that none is drawn.
    if (m_fields.errorText) return m_focused ? 1.4 : 1.0;
    if (!m_fields.enabled) return 0;
    return m_focused ? 1.4 : 0;
}

QColor AppTextField::borderColor() const {
    if (m_fields.errorText) return AppPalette::of(this).error;
    return accent();
}

QString AppTextField::placeholderText() const {
    // A field without a label shows its hint at once.
    if (!m_focused && !m_fields.label.isEmpty()) return m_fields.label;
    // With both texts given, the label stands in the empty box until focus moves it up, and then
    // the hint takes its place. Without a hint the label is used here as well.
    return m_fields.hint.value_or(m_fields.label);
}

int AppTextField::lineCount() const {
    if (m_line) return 1;
    const int lines = m_multi->document()->blockCount();
    // Counts paragraphs, not wrapped rows, so a long wrapped paragraph adds no height and scrolls
    // inside the editor. With minLines 2 and maxLines 5, one paragraph gives 2, three give 3 and
    // nine give 5. minLines must not exceed the effective maximum, as std::clamp needs its bounds
    // in order.
    return std::clamp(lines, std::max(1, m_fields.minLines), effectiveMaxLines());
}

int AppTextField::boxHeight() const {
    return 2 * kPadding + static_cast<int>(std::ceil(kInputStyle.lineHeight() * lineCount()));
}

// With the line reserved, an error that fits on one line appears without moving what lies below; a
// longer one still makes the field taller. An error that is set but empty counts as an error and
// takes one line. The wrapping width must stay the same as in paintEvent().
int AppTextField::errorHeight(int width) const {
    if (!m_fields.errorText) {
        return m_fields.reservesErrorLine ? kErrorGap + static_cast<int>(std::ceil(kErrorStyle.lineHeight())) : 0;
    }
    PlainTextLayout error(*m_fields.errorText, kErrorStyle);
    const qreal lines = error.layout(std::max<qreal>(1, width - 2.0 * kPadding)).height();
    return kErrorGap + static_cast<int>(std::ceil(std::max(lines, kErrorStyle.lineHeight())));
}

int AppTextField::heightForWidth(int width) const {
    return boxHeight() + errorHeight(width);
}

QSize AppTextField::sizeHint() const {
    const int width = 280;
    return QSize(width, heightForWidth(width));
}

QSize AppTextField::minimumSizeHint() const {
    // Measured at the current width, so that the minimum height has room for the error as it wraps
    // now, but not at less than the minimum width.
    return QSize(2 * kPadding + 40, heightForWidth(std::max(width(), 2 * kPadding + 40)));
}

void AppTextField::setFocused(bool focused) {
    // Lets several sources report the same state without restarting the animation or emitting the
    // signal twice.
    if (m_focused == focused) return;
    m_focused = focused;
    m_float->animateTo(showsFloatingLabel() ? 1 : 0);
    update();
    emit focusChanged(focused);
}

// Takes an edit the editor has already made and corrects it. With a formatter that keeps digits
// only, typing "a" after "12" arrives as "12a" and comes back as "12": the editor is rewritten,
// and as the text equals the last accepted one, no textChanged follows.
void AppTextField::applyEdit(const QString& newText, int cursor) {
    TextEditValue value{newText, cursor};
    // The formatters run in order, each on the result of the one before, but all of them see the
    // same last accepted value as the old one.
    for (const InputFormatter& format : std::as_const(m_fields.formatters)) value = format(m_lastValue, value);
    // Written back only when a formatter changed something, since setting the text clears the
    // editor's undo history and moves its cursor.
    if (value.text != newText) {
        m_applying = true;
        if (m_line) {
            m_line->setText(value.text);
            m_line->setCursorPosition(value.cursor);
        } else {
            m_multi->setPlainText(value.text);
            QTextCursor textCursor = m_multi->textCursor();
            textCursor.setPosition(std::clamp(value.cursor, 0, static_cast<int>(value.text.size())));
            // textCursor() answers a copy, so the moved cursor takes effect only once it is set
            // back.
            m_multi->setTextCursor(textCursor);
        }
        m_applying = false;
    }
    const bool changed = value.text != m_lastValue.text;
    // Stored before the signal goes out, so a handler that calls setText() finds the field settled
    // and its text isn't overwritten afterwards.
    m_lastValue = value;
    if (m_multi) updateGeometry();
    // Emptied or filled without focus (a paste, an autofill): the label follows.
    if (!m_focused) m_float->animateTo(showsFloatingLabel() ? 1 : 0);
    update();
    if (changed) emit textChanged(value.text);
}

void AppTextField::placeEditor() {
    const int left = m_fields.leadingIcon.isNull() ? kPadding : kLeadingBox;
    int right = kPadding;
    if (m_trailing) {
        const QSize trailing = m_trailing->sizeHint();
        m_trailing->setGeometry(width() - 4 - trailing.width(), (boxHeight() - trailing.height()) / 2, trailing.width(),
                                trailing.height());
        // The trailing widget keeps 4 px on either side: at 24 wide, the editor ends 32 px before
        // the field's right edge.
        right = 4 + trailing.width() + 4;
    }
    const qreal shift = kFocusedShift * m_float->value();
    const int lines = lineCount();
    // Halfway through the animation, at 0.5, the text sits 3 px lower; rounding keeps the editor
    // on whole pixels.
    const int top = kPadding + static_cast<int>(std::round(shift));
    const int h =
        m_multi ? multiLineEditorHeight(m_multi, lines) : static_cast<int>(std::ceil(kInputStyle.lineHeight() * lines));
    editor()->setGeometry(left, top, std::max(1, width() - left - right), h);
}

void AppTextField::resizeEvent(QResizeEvent*) {
    placeEditor();
}

void AppTextField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeEditor();
    if (m_fields.autofocus && !m_autofocusDone) {
        // Focus is taken on the first show only, so a field hidden and shown again doesn't pull it
        // away from another widget.
        m_autofocusDone = true;
        editor()->setFocus(Qt::OtherFocusReason);
    }
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor()) {
        if (event->type() == QEvent::FocusIn) setFocused(true);
        if (event->type() == QEvent::FocusOut) setFocused(false);
    }
    // The focus events are only observed: they go on to the editor, which needs them for its
    // cursor.
    return QWidget::eventFilter(watched, event);
}

void AppTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box(0, 0, width(), boxHeight());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(box, kRadius, kRadius);
    const qreal border = borderWidth();
    if (border > 0) {
        painter.setPen(QPen(borderColor(), border));
        painter.setBrush(Qt::NoBrush);
        const qreal half = border / 2;
        // The pen straddles its path, so the path is inset by half the width to keep the stroke
        // inside the box: 0.7 for a border of 1.4. The radius shrinks by the same amount, which
        // keeps the corners concentric with the fill.
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
    }
    const qreal left = m_fields.leadingIcon.isNull() ? kPadding : kLeadingBox;
    if (!m_fields.leadingIcon.isNull())
        AppIcons::paint(painter, QRectF(0, 0, kLeadingBox, box.height()), m_fields.leadingIcon, kLeadingIcon,
                        palette.textSecondary);
    const QRect editorBox = editor()->geometry();
    if (showsFloatingLabel() && !m_fields.label.isEmpty()) {
        // In the accent while focused, else quieter, as the text it names.
        const QColor labelColor = m_fields.errorText ? palette.error : m_focused ? accent() : palette.textSecondary;
        PlainTextLayout label(m_fields.label, kFloatingLabelStyle.withColor(labelColor));
        label.setMaxLines(1);
        label.layout(std::max<qreal>(1, editorBox.width()));
        label.paint(painter, QPointF(left, kFloatingLabelTop));
    }
    if (text().isEmpty()) {
        const double opacity = m_focused ? 0.35 : 0.5;
        PlainTextLayout placeholder(placeholderText(),
                                    kInputStyle.withColor(withOpacity(palette.textSecondary, opacity)));
        placeholder.setMaxLines(1);
        placeholder.layout(std::max<qreal>(1, editorBox.width()));
        // Where the editor starts its text: a line edit keeps a small margin of its own.
        const qreal inset = m_line ? kLineEditTextMargin : 0;
        // Taken from the editor's geometry, so the placeholder moves down with the text position
        // while the label rises.
        placeholder.paint(painter, QPointF(editorBox.left() + inset, editorBox.top()));
    }
    if (m_fields.errorText) {
        PlainTextLayout error(*m_fields.errorText, kErrorStyle.withColor(palette.error));
        error.layout(std::max<qreal>(1, width() - 2.0 * kPadding));
        // Below the box, in the room that errorHeight() adds to the field's height.
        error.paint(painter, QPointF(kPadding, box.bottom() + kErrorGap));
    }
    // The editor draws its text in the palette's text colour.
    QPalette editorPalette = editor()->palette();
    // Setting a palette makes the editor repaint, so it is done only when the text colour differs;
    // doing it on every paint could keep the field repainting.
    if (editorPalette.color(QPalette::Text) != palette.textPrimary) {
        editorPalette.setColor(QPalette::Text, palette.textPrimary);
        editorPalette.setColor(QPalette::Highlight, withOpacity(accent(), 0.3));
        editorPalette.setColor(QPalette::HighlightedText, palette.textPrimary);
        editor()->setPalette(editorPalette);
    }
}

#include "moc_app_text_field.cpp"
