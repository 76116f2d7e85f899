/*
 * Builds the shared pieces of the account pages: the page frame, text views bound to translation
 * keys, and the rounded boxes behind hints and warnings. Colours are not stored as fixed values.
 * The painted widgets read the palette on each paint, and the text views get a role function that
 * picks from a palette. AccountNoticeBox sets its tint through the colour function it hands to
 * FilledBox, so both share one paint routine.
 */
#include "account/ui/account_boxes.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/centered_max_width.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
class ToneIcon : public QWidget {
public:
    ToneIcon(AppIcon icon, bool warning, QWidget* parent) : QWidget(parent), m_icon(icon), m_warning(warning) {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppPalette palette = AppPalette::of(this);
        AppIcons::paint(painter, QRectF(rect()), m_icon, 20, m_warning ? palette.error : palette.brand);
    }

private:
    AppIcon m_icon;
    bool m_warning;
};
}  // namespace

SettingsPageScaffold* frameAccountPage(QWidget* page, QWidget* column, int maxWidth, const QString& titleKey) {
    auto* scroll = new AppScrollArea;
    auto* centred = new CenteredMaxWidth(column, maxWidth);
    centred->setAutoFillBackground(false);
    scroll->setWidget(centred);
    auto* scaffold = new SettingsPageScaffold(scroll, page);
    scaffold->setTitleKey(titleKey);
    scaffold->setContentColumn(maxWidth);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    return scaffold;
}

PlainTextView* accountKeyText(const QString& key, const TextStyle& style, PlainTextView::ColorRole role,
                              QWidget* parent) {
    auto* view = new PlainTextView(parent);
    view->setStyle(style);
    view->setColorRole(std::move(role));
    view->setTranslationKey(key);
    return view;
}

FilledBox::FilledBox(Colors colors, QWidget* parent, qreal radius)
    : QWidget(parent), m_colors(std::move(colors)), m_radius(radius) {}

void FilledBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour function returns the fill first and the border second; swapping them still
    // compiles, as both are QColor.
    const auto [fill, border] = m_colors(AppPalette::of(this));
    // A fully transparent border turns the pen off.
    painter.setPen(border.alpha() == 0 ? QPen(Qt::NoPen) : QPen(border, 1));
    painter.setBrush(fill);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

AccountNoticeBox::AccountNoticeBox(Tone tone, AppIcon icon, std::optional<QString> titleKey, QString bodyKey,
                                   QWidget* parent)
    : FilledBox(
          [tone](const AppPalette& palette) {
              // The tone is captured by value because this function is kept by the base class and
              // runs long after the constructor has returned.
              const QColor accent = tone == Tone::warning ? palette.error : palette.brand;
              return std::make_pair(withOpacity(accent, 0.08), withOpacity(accent, 0.25));
          },
          parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(new ToneIcon(icon, tone == Tone::warning, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    if (titleKey) {
        texts->addWidget(accountKeyText(
            *titleKey, TextStyle{14, 600, 1.4, QColor()},
            [tone](const AppPalette& palette) { return tone == Tone::warning ? palette.error : palette.textPrimary; },
            this));
    }
    m_body = accountKeyText(
        bodyKey, TextStyle{13, 400, 1.5, QColor()}, [](const AppPalette& palette) { return palette.textSecondary; },
        this);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
}

#include "moc_account_boxes.cpp"
