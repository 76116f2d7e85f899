/*
 * Moves the vertical bar of the nearest scroll area around a widget, in a coroutine that ends
 * after the motion's duration. The goal is worked out once, before the motion starts. The running
 * animation is a child of the area under a fixed name, which is how a later call finds and
 * replaces it.
 */
#include "shop/ui/scroll_into_view.h"

#include "core/timer_service.h"
#include "core/ui/paint/app_animation.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
constexpr char kMotionName[] = "scrollIntoViewMotion";

QAbstractScrollArea* enclosingScrollArea(QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        // A widget in the area but outside its viewport doesn't move with the scrolling, so the
        // search goes on outwards.
        if (area && area->viewport()->isAncestorOf(widget)) return area;
    }
    return nullptr;
}
}  // namespace

QCoro::Task<> scrollIntoView(QPointer<QWidget> target, double alignment, std::chrono::milliseconds duration) {
    if (!target) co_return;
    QAbstractScrollArea* area = enclosingScrollArea(target);
    if (!area) co_return;
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    // mapTo gives the place in the view at the current scroll; adding the bar's value makes it a
    // place in the content.
    const int top = target->mapTo(viewport, QPoint(0, 0)).y() + bar->value();
    // With top 900, a view 600 high, a target 100 high and alignment 0.5, this is 900 - 0.5 * 500
    // = 650.
    const double wanted = top - alignment * (viewport->height() - target->height());
    const int to = std::clamp(static_cast<int>(std::lround(wanted)), bar->minimum(), bar->maximum());
    const int from = bar->value();
    // This comes before the check for an unchanged position; otherwise an older motion would carry
    // the bar away from where it should stay.
    delete area->findChild<AppAnimation*>(QString::fromLatin1(kMotionName), Qt::FindDirectChildrenOnly);
    if (to == from) co_return;
    auto* motion = new AppAnimation(duration, easeOutCubicCurve(), area);
    motion->setObjectName(QString::fromLatin1(kMotionName));
    QPointer<QScrollBar> scrolled(bar);
    QObject::connect(motion, &AppAnimation::valueChanged, bar, [scrolled, from, to](double v) {
        if (scrolled) scrolled->setValue(from + static_cast<int>(std::lround((to - from) * v)));
    });
    QObject::connect(motion, &AppAnimation::finished, motion, &QObject::deleteLater);
    motion->animateTo(1);
    QCoro::Task<> waiting = TimerService::instance().sleepFor(duration);
    // The wait is on a timer, not on the motion's finished signal, so a call whose motion was
    // deleted by a newer one still completes.
    co_await waiting;
}
