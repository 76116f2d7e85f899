#pragma once

#include <QString>
#include <QWidget>

class AmountText;
class PlainTextView;

// One row of a checkout's price summary: the label filling the row and the
// amount (already money text, optionally signed) at its end, in tabular
// figures, at most two lines. Normal: label 14 regular in the secondary
// text colour, amount 14 semi-bold in the text colour. Emphasised: label 16
// semi-bold in the text colour, amount 20 semi-bold in the brand colour.
class CheckoutSummaryLine : public QWidget {
    Q_OBJECT

public:
    CheckoutSummaryLine(QString label, QString amount, bool emphasised = false, QWidget* parent = nullptr);

    QString label() const;
    // The amount as AmountText shows it (sign, currency symbol, number).
    QString amountText() const;
    bool isEmphasised() const { return m_emphasised; }
    void setAmount(const QString& amount);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    bool m_emphasised;
    PlainTextView* m_label;
    AmountText* m_amount;
};
