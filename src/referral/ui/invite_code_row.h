#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "referral/invite.h"

class AmountText;
class FieldIconButton;
class PlainTextView;

// One invite code, 64 high: a QR tile, the code (bold, at most two lines)
// over "invite.code.inlineStats", the commission earned through it ("+"
// and the amount in the accent colour, none for 0), then the copy and the
// share buttons. A tap anywhere else copies the code. A code without its
// text (empty or blank) shows a dash and offers none of these.
class InviteCodeRow : public TappableWidget {
    Q_OBJECT

public:
    explicit InviteCodeRow(const InviteCode& code, QWidget* parent = nullptr);

    const InviteCode& code() const { return m_code; }
    PlainTextView* codeText() const { return m_codeText; }
    PlainTextView* statsText() const { return m_stats; }
    // None when the code earned nothing.
    AmountText* amountText() const { return m_amount; }
    // None for a row without a code.
    FieldIconButton* copyButton() const { return m_copy; }
    FieldIconButton* shareButton() const { return m_share; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InviteCode m_code;
    PlainTextView* m_codeText;
    PlainTextView* m_stats;
    AmountText* m_amount = nullptr;
    FieldIconButton* m_copy = nullptr;
    FieldIconButton* m_share = nullptr;
};
