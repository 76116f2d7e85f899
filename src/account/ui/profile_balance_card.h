#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QString>
#include <QWidget>

#include <functional>

class AmountText;
class UserController;

// The data of the small chip under a tile's amount.
struct BalanceAction {
    AppIcon icon;
    QString labelKey;
    std::function<void()> onTap;
};

// The chip itself: a small pill with the icon and the label in the brand colour.
class BalanceActionChip : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 26;

    explicit BalanceActionChip(BalanceAction action, QWidget* parent = nullptr);

    QString label() const;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BalanceAction m_action;
};

// One half of the balance card: the icon and the label, the amount (money
// format, tabular figures) and the chip; the tile and the chip both tap.
class BalanceTile : public TappableWidget {
    Q_OBJECT

public:
    BalanceTile(QString labelKey, qint64 amount, AppIcon icon, std::function<void()> onTap, BalanceAction action,
                QWidget* parent = nullptr);

    void setAmount(qint64 amount);
    AmountText* amountText() const { return m_amount; }
    BalanceActionChip* chip() const { return m_chip; }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    AmountText* m_amount;
    BalanceActionChip* m_chip;
};

// The balance (tap: top-up) and the commission (tap: "/invite") side by
// side, with a thin line between them; follows the user info.
class ProfileBalanceCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 20;

    explicit ProfileBalanceCard(UserController& user, QWidget* parent = nullptr);

    BalanceTile* balanceTile() const { return m_balance; }
    BalanceTile* commissionTile() const { return m_commission; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    UserController& m_user;
    BalanceTile* m_balance;
    BalanceTile* m_commission;
};
