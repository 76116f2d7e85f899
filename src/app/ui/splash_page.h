#pragma once

#include "core/ui/kit/plain_text_layout.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class AppAnimation;
class BootController;
class LinkButton;
class PlainTextView;
class PrimaryButton;
class ProgressRing;
class SecondaryButton;

// One status line whose text cross-fades into the next: the old text fades
// out while the new one fades in.
class CrossFadeText : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{260};

    explicit CrossFadeText(TextStyle style, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The text that is fading out; empty once the fade is over.
    const QString& fadingText() const { return m_fading; }
    // Starts the fade when the text differs from the shown one; without
    // `animate` the new text stands at once.
    void setText(const QString& text, bool animate = true);
    // 0 at the start of a fade, 1 once the new text stands alone.
    double progress() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextLayout layoutFor(const QString& text, qreal width) const;

    TextStyle m_style;
    QString m_text;
    QString m_fading;
    AppAnimation* m_fade;
};

// The page of "/splash" (and of the unknown route): the brand mark, the
// boot's current step and, once the boot has failed, the error with copy,
// Retry and, when offered, "Reset local data"; once a forced update stopped
// the boot, why ("error.update_required") with the official site and Retry. It holds no state of its own:
// everything comes from the route's BootController, and the page redraws
// whenever one of its values changes.
class SplashPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSideSpace = 32;
    static constexpr int kLogoSize = 96;
    static constexpr int kColumnWidth = 360;

    // Looks up the registered BootController; without one the page shows
    // only the brand mark.
    explicit SplashPage(QWidget* parent = nullptr);
    explicit SplashPage(BootController* controller, QWidget* parent = nullptr);

    BootController* controller() const { return m_controller; }
    // The running view's parts.
    ProgressRing* progressRing() const { return m_ring; }
    CrossFadeText* statusText() const { return m_status; }
    // The failed view's parts.
    PlainTextView* failureText() const { return m_failure; }
    PlainTextView* shortErrorText() const { return m_shortError; }
    LinkButton* copyButton() const { return m_copy; }
    PrimaryButton* retryButton() const { return m_retry; }
    SecondaryButton* resetButton() const { return m_reset; }
    QWidget* runningView() const { return m_running; }
    QWidget* failedView() const { return m_failed; }
    // The forced update's view and its parts.
    QWidget* updateRequiredView() const { return m_updateRequired; }
    PrimaryButton* officialSiteButton() const { return m_officialSite; }
    SecondaryButton* updateRetryButton() const { return m_updateRetry; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void refreshTexts(bool animate);

    QPointer<BootController> m_controller;
    QWidget* m_running = nullptr;
    ProgressRing* m_ring = nullptr;
    CrossFadeText* m_status = nullptr;
    QWidget* m_failed = nullptr;
    PlainTextView* m_failure = nullptr;
    PlainTextView* m_shortError = nullptr;
    LinkButton* m_copy = nullptr;
    PrimaryButton* m_retry = nullptr;
    SecondaryButton* m_reset = nullptr;
    QWidget* m_updateRequired = nullptr;
    PrimaryButton* m_officialSite = nullptr;
    SecondaryButton* m_updateRetry = nullptr;
};
