/*
 * Builds the content of a discount breakdown once, in the constructor, from the user's figures and
 * an optional partner plan. It first collects the rows as plain data in m_rows, then creates one
 * row widget for each entry inside a tinted box. The accent colour is settled before any child
 * exists and is shared by the total and the membership row. There are no setters, so other figures
 * need a new widget.
 */
#include "shop/ui/discount_sheet.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/plans_view.h"
#include "shop/ui/card_gradient.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A row of the box: the icon in a small tinted square, the label with its
// optional sub-label, and the value.
class DiscountRow final : public QWidget {
public:
    // The colour comes as a function of the palette rather than a fixed value, so the square, icon
    // and value take it from the palette in force when they are painted.
    DiscountRow(AppIcon icon, std::function<QColor(const AppPalette&)> color, const DiscountSheet::Row& row,
                QWidget* parent)
        : QWidget(parent), m_icon(icon), m_color(std::move(color)) {
        auto* layout = new QHBoxLayout(this);
        // The left margin of 44 px is the 34 px icon square drawn by paintEvent() plus a 10 px
        // gap.
        layout->setContentsMargins(44, 0, 0, 0);
        layout->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new PlainTextView(row.label, TextStyle{14, 600, 1.35, {}}, this);
        label->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
        texts->addWidget(label);
        if (row.subLabel) {
            auto* sub = new PlainTextView(*row.subLabel, TextStyle{12, 400, 1.35, {}}, this);
            sub->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
            texts->addWidget(sub);
        }
        layout->addLayout(texts, 1);
        auto* value = new PlainTextView(row.value, TextStyle{16, 700, 1.3, {}}, this);
        // The lambda captures its own copy of the function, so the value view does not depend on
        // this row's members.
        const auto tone = m_color;
        value->setColorRole([tone](const AppPalette& palette) { return tone(palette); });
        layout->addWidget(value, 0, Qt::AlignVCenter);
        // A row with a single short line must still be as tall as the 34 px square.
        setMinimumHeight(34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_color(AppPalette::of(this));
        // The square stays centred on the row's height: in a 40 px row it starts at y = 3.
        const QRectF square(0, (height() - 34) / 2.0, 34, 34);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(color, 0.12));
        painter.drawRoundedRect(square, 9, 9);
        AppIcons::paint(painter, square, m_icon, 18, color);
    }

private:
    AppIcon m_icon;
    std::function<QColor(const AppPalette&)> m_color;
};

// The tinted box around the rows.
class RowBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(QPen(palette.brandTint, 0.8));
        painter.setBrush(palette.surfaceVariant);
        // The inset of 0.4 is half the 0.8 px pen, so the outline falls wholly inside the widget
        // instead of being clipped at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 14, 14);
    }
};
}  // namespace

DiscountSheet::DiscountSheet(const UserInfo& user, std::optional<Plan> promoterPlan, QWidget* parent)
    : QWidget(parent), m_color(promoterPlan ? planCardGradient(*promoterPlan).to : QColor(0xC4, 0x39, 0x45)) {
    setObjectName(QStringLiteral("DiscountSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 24);
    layout->setSpacing(6);
    m_total = new PlainTextView(QString::number(totalDiscountPercent(user)) + u'%', TextStyle{40, 800, 1.2, {}}, this);
    // A copy is captured, so the colour role does not reach back into this object; the accent
    // ignores the palette and is the same in every theme.
    const QColor total = m_color;
    m_total->setColorRole([total](const AppPalette&) { return total; });
    m_total->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_total);
    auto* description = new PlainTextView(this);
    description->setStyle(TextStyle{13, 400, 1.45, {}});
    description->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    description->setAlignment(Qt::AlignHCenter);
    description->setTranslationKey(QStringLiteral("plans.discount.total.desc"));
    layout->addWidget(description);

    // The personal entry goes in before the membership one. The widgets below read m_rows by
    // position, so this order and these two conditions have to match theirs.
    if (user.discount > 0) {
        m_rows.append(
            {appText(QStringLiteral("plans.discount.personal")), std::nullopt, QString::number(user.discount) + u'%'});
    }
    if (user.planBenefitDiscount > 0) {
        // Without a known partner plan this stays empty, and DiscountRow then creates no second
        // line at all.
        std::optional<QString> from;
        if (promoterPlan)
            from = appText(QStringLiteral("plans.discount.membership.from"),
                           {{QStringLiteral("plan"), promoterPlan->name}});
        m_rows.append({appText(QStringLiteral("plans.discount.membership")), from,
                       QString::number(user.planBenefitDiscount) + u'%'});
    }
    // With neither discount above 0 there is no box and no extra spacing, just the total and its
    // explanation.
    if (!m_rows.isEmpty()) {
        layout->addSpacing(14);
        auto* box = new RowBox(this);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(14, 14, 14, 14);
        rows->setSpacing(14);
        // The index moves on only when a row is really made. With a personal discount of 0 and a
        // membership discount of 15, m_rows has one entry and the membership row reads m_rows[0];
        // with both present it reads m_rows[1].
        int index = 0;
        if (user.discount > 0) {
            rows->addWidget(new DiscountRow(
                AppIcons::person, [](const AppPalette& palette) { return palette.brand; }, m_rows[index++], box));
        }
        if (user.planBenefitDiscount > 0) {
            // This row uses the same accent as the total, which ties the membership discount
            // visually to the partner plan.
            const QColor tone = m_color;
            rows->addWidget(new DiscountRow(
                AppIcons::workspacePremium, [tone](const AppPalette&) { return tone; }, m_rows[index++], box));
        }
        layout->addWidget(box);
    }
}

#include "moc_discount_sheet.cpp"
