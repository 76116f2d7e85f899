#pragma once

#include <QWidget>

class BoxShadowEffect;
class QPixmap;

// The app's logo mark at size × size, scaled to fit; the tight cut leaves
// out the margin around the mark. With glow it sits on a round backdrop
// that casts a soft brand-coloured shadow. The mark is scaled once per size
// and screen density and kept in the pixmap cache; sizes up to
// kSmallImageSide device pixels start from a small copy of the image, whose
// decoding the splash's first frame can afford (the full one costs several
// milliseconds); the splash's mark on a plain screen, kTinyImageSide pixels,
// is a copy of its own that needs no scaling.
class AppLogo : public QWidget {
    Q_OBJECT

public:
    static constexpr char kLogoPath[] = ":/assets/images/logo.png";
    static constexpr char kTightLogoPath[] = ":/assets/images/logo_tight.png";
    static constexpr char kSmallLogoPath[] = ":/assets/images/logo_192.png";
    static constexpr int kSmallImageSide = 192;
    static constexpr char kTinyLogoPath[] = ":/assets/images/logo_96.png";
    static constexpr int kTinyImageSide = 96;

    explicit AppLogo(int size, bool glow = false, bool tight = false, QWidget* parent = nullptr);

    // The full-size image of this cut.
    QString imagePath() const;
    // The image the mark is drawn from at `devicePixelRatio`.
    QString sourcePathFor(qreal devicePixelRatio) const;
    // The mark as drawn: fitted into size × size, at `devicePixelRatio`.
    QPixmap pixmapFor(qreal devicePixelRatio) const;
    bool hasGlow() const { return m_glow; }

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    bool m_glow;
    bool m_tight;
};
