#pragma once

#include "connection/connection_enums.h"
#include "connection/ui/connect_button_style.h"
#include "core/ui/paint/box_shadow.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppAnimation;
class ConnectButtonCore;

// The round face of the connect button: a vertical gradient with two
// shadows and an inner highlight, the animated status icon and, on a face of
// at least 80 that is not compact, a label. The element is the face with a
// margin around it that holds the shadows and the swell of the face. The face moves to a new size,
// gradient, border or shadows over 360 ms (ease-out cubic); the label's
// style changes over 260 ms. Presses and taps go back to the button.
class ConnectButtonDisc : public QWidget {
    Q_OBJECT

public:
    struct Config {
        qreal size = 160;
        ConnectButtonStyle style;
        VpnStatus status = VpnStatus::disconnected;
        // Replaces the style's label while connected (the running time).
        std::optional<QString> connectedLabel;
        bool compact = false;
        std::function<void()> onPressDown;
        std::function<void()> onPressCancel;
        std::function<void()> onTap;
        // The button's animations: spin 1.6 s forwards, breathing 2.8 s there and back.
        QPointer<AppAnimation> spin;
        QPointer<AppAnimation> breathing;
    };

    // What the face draws; the animated container moves between two of them.
    struct Face {
        qreal size = 0;
        QColor gradientStart;
        QColor gradientEnd;
        qreal borderWidth = 0;
        QColor borderColour;
        BoxShadow drop;
        BoxShadow glow;
        bool operator==(const Face& other) const = default;
    };

    static constexpr int kLabelMinimumSize = 80;
    // The most the button swells the face (its connected burst).
    static constexpr qreal kMaxFaceScale = 1.06;

    explicit ConnectButtonDisc(QWidget* parent = nullptr);

    // A rebuild of the face with a new configuration.
    void setConfig(Config config);
    const Config& config() const { return m_config; }

    // 0.24 × size to the whole pixel, clamped to 18 … 38.
    static qreal iconSizeFor(qreal size);
    static qreal labelFontSizeFor(qreal size);
    static bool showsLabel(qreal size, bool compact);
    // The face a configuration asks for.
    static Face faceFor(const Config& config);
    // White's opacity at the highlight's centre.
    static double highlightOpacityFor(VpnStatus status);
    // The room the element keeps around a face of `size` for what it paints
    // beyond the face: its shadows and its swell, so none of it is cut by
    // the element's own edge.
    static int paintMarginFor(qreal size);

    // Draws the face, its shadows and its icon scaled about the centre (the
    // connect button's press and burst); the hit area keeps the unscaled size.
    void setFaceScale(qreal scale);
    qreal faceScale() const { return m_faceScale; }

    QString labelText() const;
    bool isLabelShown() const;
    // The label's line in the element's coordinates (unscaled); empty when
    // no label shows.
    QRectF labelRect() const;
    qreal iconSize() const { return iconSizeFor(m_config.size); }
    // The face drawn now (between two configurations while it moves).
    Face face() const;
    ConnectButtonCore* core() const { return m_core; }
    bool isPressed() const { return m_pressed; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LabelStyle {
        qreal fontSize = 11;
        QColor color;
        bool operator==(const LabelStyle& other) const = default;
    };
    // What the still face's picture was drawn for.
    struct StillKey {
        Face face;
        LabelStyle label;
        QString text;
        VpnStatus status = VpnStatus::disconnected;
        bool labelShown = false;
        QSize size;
        qreal ratio = 1;
        bool operator==(const StillKey& other) const = default;
    };
    bool inFace(const QPointF& point) const;
    void cancelPress();
    void applyFace();
    void layoutCore();
    void configureCore();
    // Where the icon's box starts in the unscaled face.
    qreal iconTop() const;
    LabelStyle labelStyle() const;
    QRectF circleFor(const Face& face) const;
    // The face, its shadows, its highlight, its border and its label.
    void paintFace(QPainter& painter, const Face& now) const;
    const QPixmap& stillFace(const Face& now);

    Config m_config;
    bool m_configured = false;
    Face m_from;
    Face m_to;
    LabelStyle m_labelFrom;
    LabelStyle m_labelTo;
    AppAnimation* m_faceMotion;
    AppAnimation* m_labelMotion;
    AppAnimation* m_splashRadius;
    AppAnimation* m_splashOpacity;
    QPointF m_splashCentre;
    bool m_pressed = false;
    qreal m_faceScale = 1;
    QPixmap m_stillFace;
    StillKey m_stillKey;
    ConnectButtonCore* m_core;
};
