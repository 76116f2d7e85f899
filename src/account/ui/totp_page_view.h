#pragma once

#include <QPointer>
#include <QWidget>

class AppTextField;
class FieldIconButton;
class LinkButton;
class PrimaryButton;
class QLabel;
class QrCodeView;
class QVBoxLayout;
class SettingsPageScaffold;
class TotpPage;

// The intro: what two-factor does and the button that starts the setup.
class TotpIntroView : public QWidget {
    Q_OBJECT

public:
    explicit TotpIntroView(TotpPage& page, QWidget* parent = nullptr);
    PrimaryButton* enableButton() const { return m_enable; }

private:
    PrimaryButton* m_enable;
};

// The setup: the QR code of the otpauth URL, the secret with its copy
// button, the code field and the confirm and cancel actions. It shows a
// secret, so no error report takes a screenshot while it is up.
class TotpSetupView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kQrSize = 200;

    explicit TotpSetupView(TotpPage& page, QWidget* parent = nullptr);

    QrCodeView* qrCode() const { return m_qr; }
    QLabel* secretLabel() const { return m_secret; }
    FieldIconButton* copyButton() const { return m_copy; }
    AppTextField* codeField() const { return m_code; }
    PrimaryButton* confirmButton() const { return m_confirm; }
    LinkButton* cancelButton() const { return m_cancel; }

private:
    QrCodeView* m_qr;
    QLabel* m_secret;
    FieldIconButton* m_copy;
    AppTextField* m_code;
    PrimaryButton* m_confirm;
    LinkButton* m_cancel;
};

// Two-factor is on: the status box and the button that opens the disable sheet.
class TotpEnabledView : public QWidget {
    Q_OBJECT

public:
    explicit TotpEnabledView(TotpPage& page, QWidget* parent = nullptr);
    PrimaryButton* disableButton() const { return m_disable; }

private:
    PrimaryButton* m_disable;
};

// "/profile/totp": the setup while the page has an otpauth URL, else the
// enabled view when the user record has two-factor on, else the intro.
class TotpPageView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 480;

    explicit TotpPageView(TotpPage& page, QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    // The view shown now (one of the three).
    TotpIntroView* introView() const { return m_intro; }
    TotpSetupView* setupView() const { return m_setup; }
    TotpEnabledView* enabledView() const { return m_enabled; }

private:
    void rebuild();

    TotpPage& m_page;
    SettingsPageScaffold* m_scaffold;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    TotpIntroView* m_intro = nullptr;
    TotpSetupView* m_setup = nullptr;
    TotpEnabledView* m_enabled = nullptr;
};

// The route's view over the TotpPage its scope registered; nullptr without
// it or its services (a router on its own).
QWidget* createTotpPageView();
