#pragma once

#include <QWidget>

class BoxShadowEffect;

// The app's logo mark at size × size, scaled to fit; the tight cut leaves
// out the margin around the mark. With glow it sits on a round backdrop
// that casts a soft brand-coloured shadow.
class AppLogo : public QWidget {
    Q_OBJECT

public:
    static constexpr char kLogoPath[] = ":/assets/images/logo.png";
    static constexpr char kTightLogoPath[] = ":/assets/images/logo_tight.png";

    explicit AppLogo(int size, bool glow = false, bool tight = false, QWidget* parent = nullptr);

    QString imagePath() const;
    bool hasGlow() const { return m_glow; }

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    bool m_glow;
    bool m_tight;
};
