#pragma once

#include "core/ui/kit/app_icons.h"
#include "support/fund_log.h"

#include <QColor>
#include <QString>
#include <QWidget>

struct AppPalette;

// "+" and the money format for 0 and above, "-" and the absolute amount
// below 0 (cents): 0 → "+0.00", -1234 → "-12.34".
QString signedMoney(qint64 cents);
// Negative amounts in the primary text colour, the others in the success colour.
QColor signedMoneyColor(qint64 cents, const AppPalette& palette);

// The balance row's title: the type's text; an unknown type shows its
// remark, or "balanceLog.type.unknown" without one.
QString balanceLogTitle(const BalanceLogEntry& entry);
AppIcon balanceLogIcon(BalanceLogType type);
QString commissionLogTitle(CommissionLogType type);
AppIcon commissionLogIcon(CommissionLogType type);
// The line under a commission row's title: the order, the ticket, the
// transfer or the adjustment, "—" when there is nothing to name.
QString commissionLogReference(const CommissionLogEntry& entry);

// The texts of one money log row as it draws them.
struct MoneyLogRowTexts {
    AppIcon icon;
    QString title;
    QString subtitle;
    // Signed and with the currency symbol.
    QString amount;
    qint64 cents = 0;
    QString trailingNote;
};
MoneyLogRowTexts balanceLogRowTexts(const BalanceLogEntry& entry);
MoneyLogRowTexts commissionLogRowTexts(const CommissionLogEntry& entry);

// One card of a money log: the type's icon in a rounded square, the title
// over a secondary line, the signed amount over a note on the right.
class MoneyLogRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;

    explicit MoneyLogRow(MoneyLogRowTexts texts, QWidget* parent = nullptr);
    const MoneyLogRowTexts& texts() const { return m_texts; }
    // The colour the amount is drawn in now.
    QColor amountColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MoneyLogRowTexts m_texts;
};

// The balance log's row.
class BalanceLogRow : public MoneyLogRow {
    Q_OBJECT

public:
    explicit BalanceLogRow(const BalanceLogEntry& entry, QWidget* parent = nullptr)
        : MoneyLogRow(balanceLogRowTexts(entry), parent) {}
};

// The commission log's row.
class CommissionLogRow : public MoneyLogRow {
    Q_OBJECT

public:
    explicit CommissionLogRow(const CommissionLogEntry& entry, QWidget* parent = nullptr)
        : MoneyLogRow(commissionLogRowTexts(entry), parent) {}
};
