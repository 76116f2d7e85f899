/*
 * Plays an entrance on the wrapped page, driven by one animation value that sets both the page's
 * offset and the wrapper's opacity. Each animation step and each resize runs apply, which derives
 * the whole state anew.
 */
#include "home/ui/fade_in_page.h"

#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/entrance_once.h"
#include "core/ui/paint/transition_effect.h"

#include <algorithm>
#include <cmath>

FadeInPage::FadeInPage(QWidget* page, QWidget* parent)
    : QWidget(parent), m_page(page), m_entrance(new EntranceOnce(kDuration, easeOutCubicCurve(), this)) {
    m_page->setParent(this);
    connect(m_entrance, &EntranceOnce::changed, this, &FadeInPage::apply);
    // Puts the page in its starting state before the first change signal arrives.
    apply();
}

void FadeInPage::replay() {
    m_entrance->replay();
}

double FadeInPage::opacity() const {
    return std::clamp(m_entrance->value(), 0.0, 1.0);
}

qreal FadeInPage::slideOffset() const {
    // At height 600 the page starts 12 pixels low and reaches 0 when the value is 1.
    return kSlide * height() * (1 - m_entrance->value());
}

void FadeInPage::resizeEvent(QResizeEvent*) {
    apply();
}

void FadeInPage::apply() {
    if (!m_page) return;
    m_page->setGeometry(0, static_cast<int>(std::round(slideOffset())), width(), height());
    const double shown = opacity();
    // The wrapper's effect paints the page through a picture: only while it
    // fades, and never in place of an effect of the page's own.
    if (shown >= 1) {
        // Qt deletes the effect when it is removed, which clears the QPointer, so a replay makes a
        // new one.
        if (m_fade) setGraphicsEffect(nullptr);
        return;
    }
    if (!m_fade) {
        m_fade = new TransitionEffect(this);
        setGraphicsEffect(m_fade);
    }
    m_fade->setOpacity(shown);
}

#include "moc_fade_in_page.cpp"
