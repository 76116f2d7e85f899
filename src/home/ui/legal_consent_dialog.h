#pragma once

#include "core/ui/kit/modal_frame.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class LegalAgreementText;
class LinkButton;
class PlainTextView;
class PrimaryButton;

// The legal consent's card: the title, the agreement sentence with its
// links to the terms and the privacy policy, "Agree" and "Disagree and
// quit". Agreeing closes the enclosing dialog; refusing ends the process.
class LegalConsentDialog : public ModalFrame {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 360;
    static constexpr qreal kRadius = 16;
    static constexpr int kInset = 20;

    explicit LegalConsentDialog(QWidget* parent = nullptr);

    PlainTextView* titleView() const { return m_title; }
    LegalAgreementText* agreementText() const { return m_agreement; }
    PrimaryButton* acceptButton() const { return m_accept; }
    LinkButton* refuseButton() const { return m_refuse; }

    void accept();
    void refuse();

private:
    PlainTextView* m_title;
    LegalAgreementText* m_agreement;
    PrimaryButton* m_accept;
    LinkButton* m_refuse;
};

// The dialog's content.
QWidget* buildLegalConsentDialog();

// Shows the consent as a modal dialog that only its accept button closes
// (no tap beside it, no Escape; a dialog closed any other way comes back)
// and completes once accepted: true then, false at once without a window.
// A refusal never completes: the process ends.
QCoro::Task<bool> showLegalConsentDialog();

// How a refusal ends the process: at once, with the status given (0). Tests
// put a recorder in its place; an empty function restores the real exit.
using ProcessExit = std::function<void(int status)>;
void setLegalConsentProcessExit(ProcessExit exit);
