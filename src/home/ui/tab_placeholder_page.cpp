/*
 * Shows one centred, translated title on a background surface. The constructor installs the
 * surface and sets up the title and its layout. paintEvent then paints only the background, the
 * title being a child widget that draws itself.
 */
#include "home/ui/tab_placeholder_page.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>
#include <QVBoxLayout>

TabPlaceholderPage::TabPlaceholderPage(const QString& labelKey, QWidget* parent)
    : QWidget(parent), m_title(new PlainTextView(QString(), TextStyle{20, 600, 1.3, {}})) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("TabPlaceholderPage"));
    m_title->setTranslationKey(labelKey);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    // Gives the title its parent, as it was made without one; the equal stretches around it centre
    // it vertically.
    column->addWidget(m_title);
    column->addStretch(1);
}

void TabPlaceholderPage::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_tab_placeholder_page.cpp"
