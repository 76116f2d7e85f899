#pragma once

#include "shop/ui/card_tone.h"

#include <QString>
#include <QWidget>

// A plan's name (or a state) in its tone's colour on a rounded patch of the colour
// at 12 %, one line, cut with an ellipsis when the room is short.
class PlanNameChip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 22;
    static constexpr qreal kPaddingX = 8;

    PlanNameChip(QString text, CardTone tone, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    CardTone tone() const { return m_tone; }
    // The text as drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    CardTone m_tone;
};
