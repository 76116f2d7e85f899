#pragma once

#include <QEasingCurve>
#include <QObject>

#include <chrono>

class AppAnimation;

// The common ground of the screen elements' recurring animations: each
// pattern is a child of the element whose state it is, made in the
// element's start step and released with it (its animations stop their
// tickers as they go). `changed` fires whenever a value the element draws
// from moved, so the element repaints on it.
class AnimationPattern : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();

protected:
    // A new animation of the pattern, reported through `changed`.
    AppAnimation* makeAnimation(std::chrono::milliseconds duration,
                                const QEasingCurve& curve = QEasingCurve(QEasingCurve::Linear));
};
