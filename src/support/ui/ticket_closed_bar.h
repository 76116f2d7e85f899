#pragma once

#include <QWidget>

#include <optional>

// The conversation's bottom bar once the ticket is closed: a done icon,
// "tickets.closedBar.title" (14 pt semibold) and, with an update time,
// "tickets.closedBar.subtitle" with that time ("yyyy-MM-dd HH:mm").
class TicketClosedBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr qreal kIcon = 20;

    explicit TicketClosedBar(std::optional<qint64> updatedAt, QWidget* parent = nullptr);

    void setUpdatedAt(std::optional<qint64> updatedAt);
    QString titleText() const;
    // Empty without an update time.
    QString subtitleText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<qint64> m_updatedAt;
};
