#pragma once

#include "support/ticket.h"

#include <QWidget>

class AppPalette;

// A ticket's state as a pill: filled with the state's colour at 12 %, a
// 6 × 6 dot and the label (12 pt, semibold) in that colour.
class TicketStatusChip : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kDot = 6;
    static constexpr qreal kHeight = 24;
    static constexpr qreal kPaddingX = 10;
    static constexpr qreal kGap = 6;

    explicit TicketStatusChip(TicketStatusLabel label, QWidget* parent = nullptr);

    void setLabel(TicketStatusLabel label);
    const TicketStatusLabel& label() const { return m_label; }
    QString text() const;
    static QColor colorOf(TicketStatusTone tone, const AppPalette& palette);
    // The chip's width for the label in the current language.
    static int widthFor(const TicketStatusLabel& label);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TicketStatusLabel m_label;
};
