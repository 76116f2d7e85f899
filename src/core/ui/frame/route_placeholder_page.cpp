/*
 * Shows a route's name, the path and parameters it was reached with, and a loading note, centred
 * in a column. The context is turned into text once, in the constructor; setShownRouteName later
 * changes the title alone, so the details and context() keep describing the original navigation.
 */
#include "core/ui/frame/route_placeholder_page.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
QString detailsOf(const RouteContext& context) {
    QStringList lines;
    // The path is listed only when it adds something to the name. For name "/item/:id" and path
    // "/item/7" with id 7 the lines are "/item/7" and "id = 7"; a plain path without parameters
    // gives an empty string. Parameters come in key order.
    if (context.path != context.name) lines.append(context.path);
    for (auto it = context.parameters.cbegin(); it != context.parameters.cend(); ++it)
        lines.append(it.key() + QStringLiteral(" = ") + it.value().toString());
    return lines.join(u'\n');
}
}  // namespace

RoutePlaceholderPage::RoutePlaceholderPage(const RouteContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_title(new PlainTextView(context.name, TextStyle{20, 600, 1.3, {}})),
      m_details(new PlainTextView(detailsOf(context), TextStyle{13, 400, 1.4, {}})),
      m_note(new PlainTextView) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("RoutePlaceholderPage"));
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    m_details->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_details->setAlignment(Qt::AlignHCenter);
    // A hidden view takes no row and no spacing in the column, so empty details leave no gap
    // between title and note.
    m_details->setVisible(!m_details->text().isEmpty());
    m_note->setStyle(TextStyle{13, 400, 1.4, {}});
    m_note->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setTranslationKey(QStringLiteral("common.loading"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(m_title);
    column->addWidget(m_details);
    column->addWidget(m_note);
    column->addStretch(1);
}

void RoutePlaceholderPage::setShownRouteName(const QString& name) {
    m_title->setText(name);
}

QString RoutePlaceholderPage::shownRouteName() const {
    return m_title->text();
}

void RoutePlaceholderPage::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_route_placeholder_page.cpp"
