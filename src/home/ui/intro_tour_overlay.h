#pragma once

#include "core/ui/kit/plain_text_layout.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <functional>

class AppAnimation;
class IntroTourRunner;

// The tour's card beside the hole: the title, the text, and a row with the
// step's number, "intro.skip" (not on the last step) and a pill reading
// "intro.next", or "intro.done" on the last step. It paints itself at the
// opacity it is given and takes every tap on it (only its buttons act).
class IntroCallout : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;
    static constexpr qreal kInset = 16;
    static constexpr qreal kRadius = 16;

    IntroCallout(std::function<void()> onNext, std::function<void()> onSkip, QWidget* parent = nullptr);

    void setContent(const QString& title, const QString& body, int number, bool isLast);
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    QString title() const { return m_title.text(); }
    QString body() const { return m_body.text(); }
    int number() const { return m_number; }
    bool isLast() const { return m_isLast; }
    bool showsSkip() const { return !m_isLast; }
    QString nextLabel() const;
    // The two buttons in the card's coordinates (the skip one empty when hidden).
    QRectF skipRect() const { return m_skipRect; }
    QRectF nextRect() const { return m_nextRect; }
    // The card's box inside the widget (the shadow lies around it).
    QRectF cardRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();

    std::function<void()> m_onNext;
    std::function<void()> m_onSkip;
    PlainTextLayout m_title;
    PlainTextLayout m_body;
    PlainTextLayout m_numberText;
    PlainTextLayout m_skipText;
    PlainTextLayout m_nextText;
    int m_number = 0;
    bool m_isLast = false;
    double m_opacity = 0;
    qreal m_cardHeight = 0;
    QRectF m_skipRect;
    QRectF m_nextRect;
};

// The tour's layer over the whole window: a 70 % black scrim with a rounded
// hole over the current control, which moves from control to control, and
// the callout beside it. The layer fades in and out (250 ms), the hole moves
// in 350 ms and the callout fades in (200 ms) once the hole stands. A tap on
// the scrim moves on; while fully faded out the pointer passes through.
class IntroTourOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFadeDuration{250};
    static constexpr std::chrono::milliseconds kMoveDuration{350};
    static constexpr std::chrono::milliseconds kCalloutDuration{200};
    static constexpr double kScrimOpacity = 0.7;
    // The callout's height as its placement assumes it.
    static constexpr qreal kCalloutHeight = 160;

    explicit IntroTourOverlay(IntroTourRunner& runner, QWidget* parent = nullptr);
    ~IntroTourOverlay() override;

    // Where the callout's top-left corner goes for a hole in an overlay of
    // `size`, for a callout of `height` (at least kCalloutHeight is assumed).
    static QPointF calloutPosition(const QSizeF& size, const QRectF& hole, qreal height = kCalloutHeight);

    // Follows the runner's state (also run once after construction).
    void sync();

    QRectF currentRect() const { return m_currentRect; }
    QRectF previousRect() const { return m_previousRect; }
    bool calloutShown() const { return m_calloutShown; }
    // The hole now: between the previous and the current rectangle while
    // the hole moves; empty for none.
    QRectF holeRect() const;
    AppAnimation* fadeAnimation() const { return m_fade; }
    AppAnimation* moveAnimation() const { return m_move; }
    AppAnimation* calloutAnimation() const { return m_calloutAnimation; }
    IntroCallout* callout() const { return m_callout; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fadeIn(std::function<void()> then);
    void runCallout();
    void updateCallout();
    // Puts the hole back over its control after a resize.
    void followTarget();
    void updatePointerPassThrough();
    void repaintHole();

    QPointer<IntroTourRunner> m_runner;
    AppAnimation* m_fade;
    AppAnimation* m_move;
    AppAnimation* m_calloutAnimation;
    IntroCallout* m_callout;
    QRectF m_currentRect;
    QRectF m_previousRect;
    QRectF m_paintedHole;
    bool m_calloutShown = false;
    bool m_pressed = false;
    // What to do when the running fade or move reaches its end.
    std::function<void()> m_afterFade;
    std::function<void()> m_afterMove;
};
