#pragma once

#include <QPointer>
#include <QWidget>

class AppAnimation;
class LoadingRowPulse;

// The rewards list's footer while its next page loads: a small brand
// progress ring and "activity.center.loadingMore", whose opacity pulses
// between 0.5 and 1 on the ease-in-out curve (1200 ms each way) for as long
// as the row exists. It takes no taps.
class LoadingMoreRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 44;
    static constexpr qreal kRing = 16;

    explicit LoadingMoreRow(QWidget* parent = nullptr);

    QString text() const;
    // The text's opacity now.
    double textOpacity() const;
    LoadingRowPulse* pulse() const { return m_pulse; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LoadingRowPulse* m_pulse;
    AppAnimation* m_ring;
};
