#pragma once

class AppAnimation;
class QWidget;

// Fades `child` by `animation` (opacity = its value) for as long as both
// live, and answers the child: the incoming and outgoing children of the
// animated switchers take it.
QWidget* fadeSwitchTransition(QWidget* child, AppAnimation* animation);
