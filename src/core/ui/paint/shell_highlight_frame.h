#pragma once

#include <QWidget>

class AppAnimation;

// The busy bar across the top of the main shell: 2 px of indeterminate
// linear progress in `brand` on a transparent track while busy, nothing
// otherwise; the two states cross-fade linearly in 180 ms.
class ShellHighlightFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 2;

    explicit ShellHighlightFrame(QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // The bar's opacity now (0 … 1).
    double barOpacity() const;
    AppAnimation* fade() const { return m_fade; }
    // The bar's segments at the indeterminate cycle value `t` (0 … 1) over `width`.
    static QList<QPair<qreal, qreal>> segments(double t, qreal width);

    QSize sizeHint() const override { return QSize(200, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_busy = false;
    AppAnimation* m_fade;
    AppAnimation* m_cycle;
};
