#pragma once

#include "core/ui/paint/transition_effect.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class EntranceOnce;

// Wraps one page of the tab shell: over 260 ms (ease-out cubic) the page
// fades in while it slides up from 2 % of its height below its place. The
// page itself moves, so taps land where it is drawn. The entrance runs when
// the wrapper is made and again on `replay`, when its tab is selected anew.
class FadeInPage : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{260};
    static constexpr double kSlide = 0.02;

    // Takes `page` as its child.
    explicit FadeInPage(QWidget* page, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }
    EntranceOnce* entrance() const { return m_entrance; }
    void replay();
    double opacity() const;
    // How far below its place the page is drawn now.
    qreal slideOffset() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    QPointer<QWidget> m_page;
    EntranceOnce* m_entrance;
    QPointer<TransitionEffect> m_fade;
};
