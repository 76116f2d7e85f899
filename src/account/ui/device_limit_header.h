#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

struct AppPalette;

// The colour of the device-limit bar at `ratio` (count ÷ limit, 0 … 1):
// brand below 0.8, amber from 0.8, error at 1.
QColor deviceLimitBarColor(double ratio, const AppPalette& palette);

// The card over the device list: a devices icon, "devices.limit.label" and
// the count against the limit ("2 / 3"); without a limit (0) the count, " · "
// and the unlimited text, and no bar. With a limit a thin bar under the row
// fills to count ÷ limit.
class DeviceLimitHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;
    static constexpr qreal kBarHeight = 4;

    DeviceLimitHeader(int count, qint64 limit, QWidget* parent = nullptr);

    int count() const { return m_count; }
    qint64 limit() const { return m_limit; }
    QString valueText() const;
    bool showsBar() const { return m_limit > 0; }
    // count ÷ limit clamped to 0 … 1; 0 without a limit.
    double ratio() const;
    QColor barColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_count;
    qint64 m_limit;
};
