#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>

// Scrolls the scroll area that holds `target` so that the target stands at
// `alignment` of the view (0: its top at the view's top, 1: its bottom at
// the view's bottom), within the area's range, over `duration` (ease-out
// cubic). A newer motion of the same area replaces a running one. Completes
// when the motion is over; at once when no scroll area holds the target.
QCoro::Task<> scrollIntoView(QPointer<QWidget> target, double alignment, std::chrono::milliseconds duration);
