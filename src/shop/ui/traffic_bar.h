#pragma once

#include "shop/ui/card_tone.h"

#include <QWidget>

// The 4-high bar of the remaining traffic: the remaining share in its tone
// on the surface-variant track, both fully rounded.
class TrafficBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 4;

    TrafficBar(double value, CardTone tone, QWidget* parent = nullptr);

    double value() const { return m_value; }
    CardTone tone() const { return m_tone; }

    QSize sizeHint() const override { return QSize(120, kHeight); }
    QSize minimumSizeHint() const override { return QSize(16, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
    CardTone m_tone;
};
