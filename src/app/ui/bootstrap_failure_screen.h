#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class BootstrapFailureController;
class PlainTextView;
class PrimaryButton;
class ProgressRing;
class SecondaryButton;

// The one screen of the bootstrap failure app: logo, wordmark, the failure
// (or reset-done) message, the error's type name, and Retry and Reset local
// data, or a progress ring while one of them runs. Its texts come from the
// built-in tables by the device locale: the translation settings never ran.
class BootstrapFailureScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSideSpace = 32;
    static constexpr int kLogoSize = 96;
    static constexpr int kRingSize = 24;

    explicit BootstrapFailureScreen(BootstrapFailureController* controller, QWidget* parent = nullptr);

    void retry();
    void confirmReset();
    // The reset question over the window: true to reset, false to cancel,
    // none when dismissed.
    static QCoro::Task<std::optional<bool>> confirmDialog();

    PlainTextView* messageView() const { return m_message; }
    PlainTextView* errorTypeView() const { return m_errorType; }
    PrimaryButton* retryButton() const { return m_retry; }
    SecondaryButton* resetButton() const { return m_reset; }
    ProgressRing* progressRing() const { return m_ring; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildBody();
    void refresh();

    BootstrapFailureController* m_controller;
    PlainTextView* m_message = nullptr;
    PlainTextView* m_errorType = nullptr;
    ProgressRing* m_ring = nullptr;
    PrimaryButton* m_retry = nullptr;
    SecondaryButton* m_reset = nullptr;
};
