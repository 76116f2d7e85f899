#pragma once

#include "core/ui/kit/app_icons.h"

#include <QWidget>

// The small rounded tile at the start of an invite row: its icon in the
// brand colour on the brand tint. Decoration only.
class InviteTile : public QWidget {
public:
    static constexpr int kSize = 36;

    explicit InviteTile(AppIcon icon, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
};

// A rounded box in the surface-variant colour behind a group of texts (the
// available commission of the transfer and withdrawal sheets).
class InviteSurfaceBox : public QWidget {
public:
    explicit InviteSurfaceBox(qreal radius, QWidget* parent = nullptr) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};
