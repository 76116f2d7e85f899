#pragma once

class QWidget;

// A page or frame that paints the app's background over its whole box and
// nothing else of its own. Qt is told so (opaque paint events): a repaint
// inside it (a pulse's frame, a glow) then sends no paint event to the
// frames and pages above it, each of which would fill the same background
// again under the pulse. The palettes' backgrounds are opaque colours.
namespace BackgroundSurface {
// In the constructor.
void install(QWidget* widget);
// The whole of the widget's paint event.
void paint(QWidget* widget);
}  // namespace BackgroundSurface
