/*
 * Shows the language choices as a column of tappable rows and applies the one that is tapped. A
 * tap starts the onChosen coroutine, which stores a different mode through the settings and then
 * closes the enclosing sheet. The check mark does not follow the tap itself: it moves when the
 * settings report localeModeChanged, so it also follows a change made elsewhere. Rows have a fixed
 * height, and the picker places them by hand on resize.
 */
#include "core/ui/kit/language_picker.h"

#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int kPaddingX = 12;
constexpr qreal kPickerRadius = 12;
constexpr qreal kCheck = 20;
const TextStyle kLabelStyle{15, 400, 1.4, {}};
}  // namespace

LanguageOptionRow::LanguageOptionRow(LocaleMode mode, bool selected, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_mode(mode), m_selected(selected) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
}

QString LanguageOptionRow::labelKey(LocaleMode mode) {
    return QStringLiteral("profile.language.") + enumValueName(mode);
}

QString LanguageOptionRow::label() const {
    return appText(labelKey(m_mode));
}

void LanguageOptionRow::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QSize LanguageOptionRow::sizeHint() const {
    return QSize(240, kHeight);
}

QPainterPath LanguageOptionRow::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kPickerRadius, kPickerRadius);
    return path;
}

void LanguageOptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The tint goes down before the ink, so tap feedback stays visible on the selected row.
    if (m_selected) painter.fillPath(tapShape(), withOpacity(palette.brand, 0.08));
    paintInk(painter, palette.textPrimary);
    const TextStyle style =
        m_selected ? kLabelStyle.withWeight(600).withColor(palette.brand) : kLabelStyle.withColor(palette.textPrimary);
    PlainTextLayout text(label(), style);
    text.setMaxLines(1);
    // Room for the check and an 8 px gap is kept in unselected rows too, so the text's limit does
    // not change with selection. At 240 px wide the label gets 240 - 24 - 20 - 8 = 188 px, and the
    // check starts at x = 208.
    const QSizeF size = text.layout(width() - 2 * kPaddingX - kCheck - 8);
    text.paint(painter, QPointF(kPaddingX, (height() - size.height()) / 2));
    if (m_selected)
        AppIcons::paint(painter, QRectF(width() - kPaddingX - kCheck, (height() - kCheck) / 2, kCheck, kCheck),
                        AppIcons::check, kCheck, palette.brand);
}

void LanguageOptionRow::changeEvent(QEvent* event) {
    // The label is looked up at paint time and the size hint is fixed, so a repaint is enough to
    // show the new language.
    if (event->type() == QEvent::LanguageChange) update();
    TappableWidget::changeEvent(event);
}

LanguagePicker::LanguagePicker(AppSettingsController& settings, QWidget* parent)
    : QWidget(parent), m_settings(&settings) {
    for (LocaleMode mode : enumValues<LocaleMode>()) {
        // The tap holds a weak pointer because the coroutine it starts can still be waiting for
        // the store when the picker is deleted.
        QPointer<LanguagePicker> self(this);
        auto* row = new LanguageOptionRow(
            mode, mode == settings.localeMode(), [self, mode] { fireAndForget(onChosen(self, mode)); }, this);
        m_rows.append(row);
    }
    connect(&settings, &AppSettingsController::localeModeChanged, this, &LanguagePicker::markSelected);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Static, with its arguments taken by value, so that the coroutine frame owns what it needs and
// never relies on this after a suspension.
QCoro::Task<> LanguagePicker::onChosen(QPointer<LanguagePicker> picker, LocaleMode mode) {
    if (!picker || !picker->m_settings) co_return;
    QPointer<AppSettingsController> settings = picker->m_settings;
    if (mode != settings->localeMode()) {
        QCoro::Task<> store = settings->setLocaleMode(mode);
        co_await store;
    }
    // The picker may have gone while the store was awaited, so it is checked again. Choosing the
    // current mode skips the store and comes straight here.
    if (picker) ModalLayer::closeEnclosing(picker);
}

void LanguagePicker::markSelected(LocaleMode mode) {
    for (LanguageOptionRow* row : std::as_const(m_rows)) row->setSelected(row->mode() == mode);
}

QSize LanguagePicker::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

int LanguagePicker::heightForWidth(int) const {
    // The width plays no part: six rows take 6 * 48 = 288 px at any width.
    return static_cast<int>(m_rows.size()) * LanguageOptionRow::kHeight;
}

void LanguagePicker::resizeEvent(QResizeEvent*) {
    int y = 0;
    for (LanguageOptionRow* row : std::as_const(m_rows)) {
        row->setGeometry(0, y, width(), LanguageOptionRow::kHeight);
        y += LanguageOptionRow::kHeight;
    }
}

QCoro::Task<> openLanguagePicker(AppSettingsController& settings) {
    auto* picker = new LanguagePicker(settings);
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet<QVariant>(picker, appText(QStringLiteral("profile.language")), false);
    co_await sheet;
}

#include "moc_language_picker.cpp"
