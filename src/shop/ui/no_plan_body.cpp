/*
 * Fills one row with a painted badge, a column of two translated texts and a link button, all
 * created in the constructor and laid out by nested box layouts.
 */
#include "shop/ui/no_plan_body.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/card_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kBadge = 40;

// The brand-tinted round badge with the shopping bag.
class BagBadge final : public QWidget {
public:
    // The square size makes the ellipse drawn over rect() a circle.
    explicit BagBadge(QWidget* parent) : QWidget(parent) { setFixedSize(kBadge, kBadge); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brandTint);
        painter.drawEllipse(QRectF(rect()));
        AppIcons::paint(painter, QRectF(rect()), AppIcons::shoppingBag, 22, palette.brand);
    }
};
}  // namespace

NoPlanBody::NoPlanBody(std::function<void()> onBuy, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new BagBadge(this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        cardText(appText(QStringLiteral("home.sub.empty.title")), 15, 700, CardTone::textPrimary, 1, this));
    texts->addWidget(
        cardText(appText(QStringLiteral("home.sub.empty.subtitle")), 12, 400, CardTone::textSecondary, 2, this));
    // Only the text column has a stretch factor, so it takes the spare width while the badge and
    // the link keep theirs.
    row->addLayout(texts, 1);
    // The handler is moved into the button, so onBuy must not be used after this line.
    m_buy = new LinkButton(appText(QStringLiteral("home.sub.buy")), std::move(onBuy), this);
    row->addWidget(m_buy, 0, Qt::AlignVCenter);
}

#include "moc_no_plan_body.cpp"
