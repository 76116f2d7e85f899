/*
 * Shows a notice whose sentence lives in a child text view, while the tinted box and the icon are
 * painted by the widget itself. The stored plan name is the only state: a new name or a language
 * switch leads to refreshText(), which rebuilds the whole sentence. The layout's left margin and
 * the icon's rectangle in paintEvent() share the same constants, so the two must change together.
 */
#include "shop/ui/delisted_notice.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/plans_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kNoticePadding = 12;
constexpr int kNoticeIcon = 18;
}  // namespace

DelistedNotice::DelistedNotice(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The left margin is 12 + 18 + 8 = 38 px: it keeps free the column where paintEvent() draws
    // the icon, which the layout knows nothing about.
    row->setContentsMargins(kNoticePadding + kNoticeIcon + 8, kNoticePadding, kNoticePadding, kNoticePadding);
    m_text = new PlainTextView(this);
    m_text->setStyle(TextStyle{13, 400, 1.45, {}});
    m_text->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    row->addWidget(m_text);
    refreshText();
}

void DelistedNotice::setPlanName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    refreshText();
}

void DelistedNotice::refreshText() {
    m_text->setText(m_name.isEmpty()
                        ? appText(QStringLiteral("plans.current.delisted"))
                        : appText(QStringLiteral("plans.current.delisted.named"), {{QStringLiteral("name"), m_name}}));
}

void DelistedNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette.amber, 0.10));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    AppIcons::paint(painter, QRectF(kNoticePadding, kNoticePadding + 1, kNoticeIcon, kNoticeIcon), PlansIcons::info, kNoticeIcon,
                    palette.amber);
}

void DelistedNotice::changeEvent(QEvent* event) {
    // The view holds an already translated string, so it has to be looked up again in the new
    // language.
    if (event->type() == QEvent::LanguageChange) refreshText();
    QWidget::changeEvent(event);
}

#include "moc_delisted_notice.cpp"
