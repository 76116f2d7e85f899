#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class CardActionRow;
class PlainTextView;

// The summary card after the plan ended: the chip "home.sub.status.expired"
// in the error colour beside the plan's name, the text saying when it ended
// ("home.sub.expired.body", or "home.sub.expired.bodyNoRenew" for a plan
// that cannot be renewed), and one action row: renew, or browse the plans.
class ExpiredPlanBody : public QWidget {
    Q_OBJECT

public:
    ExpiredPlanBody(const QString& planName, qint64 expiredAt, bool renewable, std::function<void()> onRenew,
                    std::function<void()> onBuy, QWidget* parent = nullptr);

    PlainTextView* message() const { return m_message; }
    CardActionRow* actionRow() const { return m_action; }

private:
    PlainTextView* m_message;
    CardActionRow* m_action;
};
