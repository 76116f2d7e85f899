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
