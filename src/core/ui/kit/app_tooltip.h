#pragma once

#include "core/timer_service.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The themed tooltip of a widget: after 500 ms of hover a bubble with the
// text appears under it in the window's overlay and stays 3 s (or until the
// pointer leaves or presses). The text is asked for each time, so it
// follows the language.
class AppTooltip : public QObject {
    Q_OBJECT

public:
    static AppTooltip* attach(QWidget* target, std::function<QString()> text);

    // The bubble on screen, or nullptr.
    QWidget* bubble() const { return m_bubble; }
    // Shows the bubble at once (a tap on an info icon), for its usual time.
    void showNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppTooltip(QWidget* target, std::function<QString()> text);
    void showBubble();
    void hideBubble();

    QWidget* m_target;
    std::function<QString()> m_text;
    QPointer<QWidget> m_bubble;
    ScopedTimer m_timer;
};
