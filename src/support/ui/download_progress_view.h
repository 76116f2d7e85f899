#pragma once

#include <QWidget>

class PlainTextView;

// "upgrade.downloading" with the percentage at the end of the row, over a
// bar filled to the progress (0 … 1).
class DownloadProgressView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBarHeight = 6;

    explicit DownloadProgressView(QWidget* parent = nullptr);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    // "40%": the progress × 100, rounded.
    QString percentText() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF barRect() const;

    PlainTextView* m_label;
    PlainTextView* m_percent;
    double m_progress = 0;
};
