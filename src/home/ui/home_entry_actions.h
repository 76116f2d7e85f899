#pragma once

#include <QCoro/QCoroTask>

// The TV entry's action: without a TV push panel maker nothing; otherwise
// the TV push controller is made and registered when it is not yet, and the
// sheet "tv_push.title" opens with the push panel, its body not scrolling.
void openTvPush();

// The activity entry's action: without a window nothing. Otherwise the
// check-in and activity refreshes start (each unless its service loads or
// has loaded; neither awaited) and, when the activity area's maker is
// registered, a bottom sheet without a title frame shows the activity
// centre panel until it closes.
QCoro::Task<> openActivityCentre();
