#pragma once

#include <QWidget>

// Dims what lies under it as if that were drawn at a lower opacity over the
// page's background: it paints the background colour at 1 − opacity across
// its box. Over a plain background this is exactly the blend an opacity
// gives, without rendering the subtree into a picture (whose nested effects
// Qt's widgets cannot paint). Pointer input passes through it.
class BackgroundVeil : public QWidget {
    Q_OBJECT

public:
    explicit BackgroundVeil(QWidget* parent = nullptr);

    // The opacity the covered content appears at, 0 … 1.
    double contentOpacity() const { return m_opacity; }
    void setContentOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity = 1;
};
