#include "core/ui/kit/background_surface.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>
#include <QWidget>

void BackgroundSurface::install(QWidget* widget) {
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
}

void BackgroundSurface::paint(QWidget* widget) {
    QPainter painter(widget);
    // Nothing is painted under an opaque widget: the background replaces what
    // the backing store held there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(widget->rect(), AppPalette::of(widget).background);
}
