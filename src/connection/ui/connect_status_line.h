#pragma once

#include "connection/connection_enums.h"

#include <QColor>
#include <QWidget>

#include <chrono>

class AppAnimation;

// The line under the connect button: the translated status label, 12 px,
// line height 1.3, weight 600 while connected or on error and 500
// otherwise, in the status colour. A change of weight or colour moves over
// 260 ms; the text itself changes at once.
class ConnectStatusLine : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kFontSize = 12;
    static constexpr qreal kLineHeight = 1.3;
    static constexpr std::chrono::milliseconds kStyleMotion{260};

    explicit ConnectStatusLine(QWidget* parent = nullptr);

    void setStatus(VpnStatus status, bool busy);
    QString labelKey() const { return m_key; }
    QString text() const;
    // The weight and colour drawn now (between two styles while they move).
    int weight() const;
    QColor color() const;
    // The style the line moves to.
    int targetWeight() const { return m_toWeight; }
    QColor targetColor() const { return m_toColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    VpnStatus m_status = VpnStatus::disconnected;
    bool m_configured = false;
    QString m_key;
    int m_fromWeight = 500;
    int m_toWeight = 500;
    QColor m_fromColor;
    QColor m_toColor;
    AppAnimation* m_motion;
};
