#pragma once

#include <QWidget>

#include <optional>

class AppAnimation;

// A placeholder block of a loading page: a rounded box whose colour moves
// between the muted surface and the brand tint, 1.2 s each way, for as long
// as the block lives.
class SkeletonBlock : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPeriod{1200};

    // No width: the block takes the full width it is given.
    SkeletonBlock(std::optional<int> width, int height, qreal radius, QWidget* parent = nullptr);

    // The colour it is drawn in now.
    QColor currentColor() const;
    double phase() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::optional<int> m_width;
    int m_height;
    qreal m_radius;
    AppAnimation* m_shimmer;
};
