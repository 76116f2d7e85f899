#pragma once

#include <QPointer>
#include <QWidget>

class PlainTextView;
class QScrollArea;
class TappableWidget;
struct ViewInsets;

// The frame of every modal bottom sheet: the surface with rounded top
// corners, a drag handle, the title with a close button (which closes the
// sheet with no value), then the body, scrolling when asked.
class BottomSheetFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 480;
    static constexpr qreal kRadius = 20;
    static constexpr qreal kMaxHeightFactor = 0.85;

    BottomSheetFrame(const QString& title, QWidget* body, bool scrollable, QWidget* parent = nullptr);

    // The tallest a sheet gets in a window of `windowHeight`: all above an
    // open keyboard and the top safe area, else 85 % of the window.
    static qreal maxHeightFor(qreal windowHeight, const ViewInsets& insets);

    QWidget* body() const { return m_body; }
    TappableWidget* closeButton() const { return m_close; }
    bool isScrollable() const { return m_scroll != nullptr; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int bodyHeightForWidth(int width) const;
    int chromeHeight(int width) const;
    qreal safeBottom() const;

    PlainTextView* m_title;
    TappableWidget* m_close;
    QPointer<QWidget> m_body;
    QScrollArea* m_scroll = nullptr;
};
