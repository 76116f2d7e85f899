#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <functional>

class AppAnimation;
class PlainTextView;

// One urgency level of the picker: while chosen it is filled with its
// colour at 14 % and shows its label (13 pt, bold) in that colour; the
// others show the label in the secondary text colour. The change runs
// over 180 ms.
class TicketLevelChip : public TappableWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{180};
    static constexpr int kHeight = 36;

    TicketLevelChip(int level, std::function<void()> onTap, QWidget* parent = nullptr);

    int level() const { return m_level; }
    QString text() const;
    void setChosen(bool chosen, bool animated = true);
    bool isChosen() const { return m_chosen; }
    // 0 … 1: how far the chosen look has come.
    double chosenProgress() const;
    QColor levelColor() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_level;
    bool m_chosen = false;
    AppAnimation* m_progress;
};

// The new ticket's urgency: the caption "tickets.level.label" above a
// rounded strip (surface variant, brand tint outline) of three equal chips,
// low, mid and high.
class TicketLevelPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStripPadding = 4;

    explicit TicketLevelPicker(int level, QWidget* parent = nullptr);

    int level() const { return m_level; }
    void setLevel(int level);
    const QList<TicketLevelChip*>& chips() const { return m_chips; }

signals:
    void levelChanged(int level);

private:
    int m_level;
    QWidget* m_strip;
    QList<TicketLevelChip*> m_chips;
};
