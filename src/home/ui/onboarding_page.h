#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>

class AppAnimation;
class LinkButton;
class PlainTextView;

// The three pages side by side, shown at a fractional page position. The
// user drags them, swipes them with a touchpad or turns the wheel; a drag
// that ends settles on the nearest page, or on the next one in the drag's
// direction once it went a fifth of the width. Page changes animate over
// 360 ms on the ease-out cubic curve.
class OnboardingPager : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPageDuration{360};
    // Wheel travel that turns one page (a notch is 120).
    static constexpr int kWheelStep = 120;

    OnboardingPager(QList<QWidget*> pages, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(m_pages.size()); }
    double position() const { return m_position; }
    // The page shown now: the position rounded to the nearest page.
    int page() const;
    QWidget* pageAt(int index) const { return m_pages.value(index); }
    // Moves to `index` (clamped) over the page duration.
    void animateTo(int index);
    bool isAnimating() const;

signals:
    // The rounded page changed, by a drag, a swipe or an animation.
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void setPosition(double position);
    void place();

    QList<QWidget*> m_pages;
    AppAnimation* m_animation;
    double m_position = 0;
    double m_from = 0;
    double m_to = 0;
    int m_page = 0;
    bool m_dragging = false;
    qreal m_dragStartX = 0;
    double m_dragStartPosition = 0;
    int m_wheel = 0;
};

// The three dots under the pages: the current one 24 wide in the brand
// colour, the others 8 wide in the secondary text colour at 25 %; width and
// colour move over 260 ms on the ease-out cubic curve.
class OnboardingIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{260};

    explicit OnboardingIndicator(int count, QWidget* parent = nullptr);

    void setCurrent(int index);
    int current() const { return m_current; }
    // The dot's width now (8 … 24).
    qreal dotWidth(int index) const;
    QColor dotColor(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<AppAnimation*> m_dots;
    int m_current = 0;
};

// The bottom bar's round next button and the start pill: the brand
// gradient with a soft brand-red glow, white content. Painted at the
// cross-fade's opacity; taps reach it only while it is the shown one.
class OnboardingActionButton : public TappableWidget {
    Q_OBJECT

public:
    enum class Kind { next, start };
    static constexpr int kHeight = 48;
    // Room around the shape for the glow.
    static constexpr int kGlowMargin = 18;

    OnboardingActionButton(Kind kind, std::function<void()> onTap, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString label() const;
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // The button's shape inside the widget.
    QRectF shapeRect() const;
    bool isTapEnabled() const override { return m_opacity > 0.5 && hasTapAction(); }

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Kind m_kind;
    double m_opacity = 1;
};

// The screen of "/onboarding": a skip button at the top right on the first
// two pages, the pager of three illustrated pages, and a bottom bar with the
// page dots and the next button (the start button on the last page, the two
// cross-fading over 260 ms). Skip and start end onboarding
// (completeOnboarding); the arrow keys turn the pages and Enter takes the
// bottom bar's button.
class OnboardingPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)

public:
    static constexpr int kPageCount = 3;
    static constexpr std::chrono::milliseconds kPulseDuration{1400};
    static constexpr std::chrono::milliseconds kSwitchDuration{260};

    explicit OnboardingPage(QWidget* parent = nullptr);

    int currentPage() const { return m_currentPage; }
    // From the current page (rounded) to the next one over 360 ms.
    void nextPage();

    OnboardingPager* pager() const { return m_pager; }
    OnboardingIndicator* indicator() const { return m_indicator; }
    LinkButton* skipButton() const { return m_skip; }
    OnboardingActionButton* nextButton() const { return m_next; }
    OnboardingActionButton* startButton() const { return m_start; }
    AppAnimation* heroPulse() const { return m_heroPulse; }
    AppAnimation* buttonSwitch() const { return m_switch; }
    // The picture of page `index`.
    QWidget* hero(int index) const { return m_heroes[index]; }
    PlainTextView* title(int index) const { return m_titles[index]; }
    PlainTextView* body(int index) const { return m_bodies[index]; }

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setCurrentPage(int page);
    void applySwitch(double value);
    void place();

    int m_currentPage = 0;
    AppAnimation* m_heroPulse;
    AppAnimation* m_switch;
    std::array<QWidget*, kPageCount> m_heroes{};
    std::array<PlainTextView*, kPageCount> m_titles{};
    std::array<PlainTextView*, kPageCount> m_bodies{};
    OnboardingPager* m_pager;
    LinkButton* m_skip;
    OnboardingIndicator* m_indicator;
    OnboardingActionButton* m_next;
    OnboardingActionButton* m_start;
};
