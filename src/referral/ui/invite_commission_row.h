#pragma once

#include "referral/invite.h"

#include <QWidget>

class AmountText;
class PlainTextView;

// One commission, 64 high: a payments tile, the time (formatDateTimeOrDash)
// over "invite.commissions.via" with the code (or "invite.commissions.noCode";
// a real code is drawn heavier), then "+" and the amount in the accent colour.
class InviteCommissionRow : public QWidget {
    Q_OBJECT

public:
    explicit InviteCommissionRow(const InviteDetail& detail, QWidget* parent = nullptr);

    PlainTextView* timeText() const { return m_time; }
    PlainTextView* viaText() const { return m_via; }
    AmountText* amountText() const { return m_amount; }

private:
    PlainTextView* m_time;
    PlainTextView* m_via;
    AmountText* m_amount;
};
