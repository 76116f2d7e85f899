#pragma once

#include <QWidget>

class AlwaysOnPulse;

// "tickets.reply.newBadge" with an unread-chat icon in a small rounded box
// (brand at 10 % fill, 25 % outline), both in the brand colour. The icon's
// opacity breathes between 50 % and 100 % (1200 ms each way, ease-in-out)
// for as long as the badge is shown.
class TicketReplyBadge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 26;
    static constexpr qreal kRadius = 8;
    static constexpr qreal kPaddingX = 8;
    static constexpr qreal kIcon = 15;
    static constexpr qreal kGap = 5;

    explicit TicketReplyBadge(QWidget* parent = nullptr);

    QString text() const;
    // The icon's opacity now.
    double iconOpacity() const;
    AlwaysOnPulse* pulse() const { return m_pulse; }
    static int widthForText();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AlwaysOnPulse* m_pulse;
};
