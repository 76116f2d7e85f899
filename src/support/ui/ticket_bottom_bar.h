#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class AppAnimation;

// The conversation's bottom bar: holds the composer or the closed bar.
// A change between the two cross-fades over 260 ms while the bar's height
// follows on an ease-out cubic curve.
class TicketBottomBar : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSwitchDuration{260};

    TicketBottomBar(QWidget* composer, QWidget* closedBar, QWidget* parent = nullptr);

    // Shows the closed bar (true) or the composer; `animated` off jumps.
    void setClosed(bool closed, bool animated = true);
    bool isClosed() const { return m_closed; }
    QWidget* current() const;
    bool isSwitching() const;
    // Height changes of the shown child (the composer grows with its text).
    void childChanged();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int targetHeight() const;
    void step(double t);
    void place();

    QWidget* m_composer;
    QWidget* m_closedBar;
    bool m_closed = false;
    AppAnimation* m_switch;
    QPixmap m_outgoing;
    int m_fromHeight = 0;
    double m_progress = 1;
};
