#pragma once

#include <QWidget>

// Dims what lies under it as if that were drawn at a lower opacity over the
// page's background: it paints the background colour at 1 − opacity across
// its box. Over a plain background this is exactly the blend an opacity
// gives, without rendering the subtree into a picture (whose nested effects
// Qt's widgets cannot paint). Pointer input passes through it unless it is
// set to block it, as over a body that must not react.
class BackgroundVeil : public QWidget {
    Q_OBJECT

public:
    explicit BackgroundVeil(QWidget* parent = nullptr);

    // The opacity the covered content appears at, 0 … 1.
    double contentOpacity() const { return m_opacity; }
    void setContentOpacity(double opacity);
    // Whether it takes every pointer event over its box while it shows.
    void setBlocksInput(bool blocks);
    bool blocksInput() const { return m_blocks; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshShown();

    double m_opacity = 1;
    bool m_blocks = false;
};
