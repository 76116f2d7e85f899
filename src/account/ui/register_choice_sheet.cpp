/*
 * Offers the ways to register as tappable cards in a sheet and returns the chosen one as an
 * AuthMode. showRegisterChoice() reads the site configuration, builds the content and waits for
 * the sheet. A tapped card closes the sheet with its mode as an int, which is turned back into the
 * enum after the wait. A sheet that ends without a choice gives an empty optional all the way
 * through.
 */
#include "account/ui/register_choice_sheet.h"

#include "account/ui/account_icons.h"
#include "account/ui/tinted_icon_square.h"
#include "api/site_config_service.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal kCardRadius = 16;
constexpr qreal kBorderWidth = 1.4;

class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), AccountIcons::chevronRight, 14, AppPalette::of(this).textSecondary);
    }
};

// Gives the view a translation key instead of a finished text, and a colour role instead of a
// colour, so callers here look up neither.
PlainTextView* keyText(const QString& key, const TextStyle& style, PlainTextView::ColorRole role, QWidget* parent) {
    auto* view = new PlainTextView(parent);
    view->setStyle(style);
    view->setColorRole(std::move(role));
    view->setTranslationKey(key);
    return view;
}

QColor primaryText(const AppPalette& palette) {
    return palette.textPrimary;
}

QColor secondaryText(const AppPalette& palette) {
    return palette.textSecondary;
}
}  // namespace

// Lays out icon, texts and chevron in one row; the texts have the only stretch factor, so they
// take the spare width and push the chevron to the right edge. m_titleKey is used for the title
// because titleKey has been moved from.
RegisterOptionCard::RegisterOptionCard(AppIcon icon, QString titleKey, QString subtitleKey, std::function<void()> onTap,
                                       QWidget* parent)
    : TappableWidget(parent), m_titleKey(std::move(titleKey)) {
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    row->addWidget(new TintedIconSquare(icon, 44, 22, this), 0, Qt::AlignVCenter);
    row->addSpacing(12);
    // Needs no parent, since addLayout() below makes it a child of the row.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(keyText(m_titleKey, TextStyle{16, 600, 1.35, QColor()}, primaryText, this));
    texts->addWidget(keyText(subtitleKey, TextStyle{12, 400, 1.4, QColor()}, secondaryText, this));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(new Chevron(this), 0, Qt::AlignVCenter);
}

// Covers the full widget rectangle, while the border is drawn on a slightly smaller one;
// paintEvent() also uses this shape to clip the ink.
QPainterPath RegisterOptionCard::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    return path;
}

void RegisterOptionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // A pen draws half its width on each side of the outline. Moving every edge in by 1.4 / 2 =
    // 0.7 keeps the whole stroke inside the widget: a card of 200 by 80 draws a box of 198.6 by
    // 78.6.
    const QRectF box =
        QRectF(rect()).adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
    painter.setPen(QPen(palette.brand, kBorderWidth));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kCardRadius, kCardRadius);
    // The clip is set after the card is drawn, so it limits only the ink, which would otherwise
    // spill over the rounded corners. The ink comes last because the surface fill would cover it.
    painter.setClipPath(tapShape());
    paintInk(painter, palette.brand);
}

RegisterChoiceSheet::RegisterChoiceSheet(bool quickRegisterOffered, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(keyText(QStringLiteral("auth.registerChoose.subtitle"), TextStyle{14, 400, 1.45, QColor()},
                              secondaryText, this));
    layout->addSpacing(16);
    // The mode travels as an int because the sheet is opened with showAppSheet<int>; the type
    // passed here and the one awaited there must stay the same.
    auto* email = new RegisterOptionCard(
        AccountIcons::mailOutline, QStringLiteral("auth.registerChoose.email.title"),
        QStringLiteral("auth.registerChoose.email.subtitle"),
        [this] { closeAppSheet(this, static_cast<int>(AuthMode::register_)); }, this);
    layout->addWidget(email);
    m_options << email;
    // The 12 units of space belong to the second card, so a sheet with e-mail alone has no gap
    // left over. In m_options the e-mail card is first and the quick card, if offered, second.
    if (quickRegisterOffered) {
        layout->addSpacing(12);
        auto* quick = new RegisterOptionCard(
            AccountIcons::bolt, QStringLiteral("auth.registerChoose.quick.title"),
            QStringLiteral("auth.registerChoose.quick.subtitle"),
            [this] { closeAppSheet(this, static_cast<int>(AuthMode::quickRegister)); }, this);
        layout->addWidget(quick);
        m_options << quick;
    }
    layout->addSpacing(8);
}

bool siteOffersQuickRegister() {
    const SiteConfigService* site = ServiceRegistry::instance().find<SiteConfigService>();
    // The null check must stand first, as it keeps config() from being called without a service.
    return site && site->config().isAnonymousRegister;
}

QCoro::Task<std::optional<AuthMode>> showRegisterChoice() {
    // The offer is read once, when the sheet is built; a configuration that changes later does not
    // alter an open sheet.
    auto* content = new RegisterChoiceSheet(siteOffersQuickRegister());
    QCoro::Task<std::optional<int>> showing =
        showAppSheet<int>(content, appText(QStringLiteral("auth.registerChoose.title")), true);
    const std::optional<int> chosen = co_await showing;
    std::optional<AuthMode> mode;
    // Casts only when there is a value, so a dismissed sheet is not mistaken for the mode whose
    // number is 0.
    if (chosen) mode = static_cast<AuthMode>(*chosen);
    co_return mode;
}

#include "moc_register_choice_sheet.cpp"
