#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QPainter;
class QRegion;
class QWidget;

// Makes a widget that paints over its ancestors' background opaque to Qt's
// repaint manager. A widget that is not opaque takes every ancestor under
// its dirty rectangle into its repaint (the window, the frame, the page …,
// each filling its background again, the large fills split across the
// raster engine's thread pool); an opaque one is painted alone with its
// children. The widget paints first, from paint(), a cached copy of what its
// ancestors' own paint events draw under its box, so the picture is the
// same. The copy is made again when the widget moves within its window, when
// it or an ancestor is resized or moved, and when the palette or style
// changes; ancestors whose picture changes otherwise, or siblings below the
// widget, are not for this.
class AncestorBackdrop : public QObject {
    Q_OBJECT

public:
    explicit AncestorBackdrop(QWidget* widget);

    // Draws the copy over `region` (the widget's coordinates) on an opaque
    // device; on one with an alpha channel (a picture of the widget alone)
    // nothing.
    void paint(QPainter& painter, const QRegion& region);
    // The widget's own update: under an ancestor's graphics effect (a route's
    // fade or slide) the widget is left to the ordinary repaint through that
    // effect, since Qt paints an opaque widget alone, past its ancestors'
    // effects.
    void update(const QRegion& region);
    // The copy is made again at the next paint.
    void invalidate();
    // How many copies were made (for tests).
    int renders() const { return m_renders; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    void followEffects();
    void render(QImage::Format format);

    QWidget* m_widget;
    QList<QPointer<QWidget>> m_watched;
    QImage m_copy;
    // Where the widget was in its window when the copy was made.
    QPoint m_copiedAt;
    bool m_valid = false;
    int m_renders = 0;
};
