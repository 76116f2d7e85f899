#pragma once

#include <QPointer>
#include <QWidget>

class PlainTextView;
class QScrollArea;
class TappableWidget;
struct ViewInsets;

// The frame of every modal bottom sheet: the surface with rounded top
// corners, a drag handle, the title with a close button (which closes the
// sheet with no value), then the body, scrolling when asked, and the action
// row when there is one. The sheet is never taller than its window allows
// (the modal layer caps it): the scrolling body gives up the height, the
// action row stays whole in view under it.
class BottomSheetFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 480;
    static constexpr qreal kRadius = 20;
    static constexpr qreal kMaxHeightFactor = 0.85;

    static constexpr int kActionsGap = 12;

    // `actions`, when given, is the action row (its submit button, say): the
    // frame takes it out of the body, whose layout may hold it.
    BottomSheetFrame(const QString& title, QWidget* body, bool scrollable, QWidget* parent = nullptr,
                     QWidget* actions = nullptr);

    // The tallest a sheet gets in a window of `windowHeight`: all above an
    // open keyboard and the top safe area, else 85 % of the window.
    static qreal maxHeightFor(qreal windowHeight, const ViewInsets& insets);

    QWidget* body() const { return m_body; }
    // The action row kept under the body, or nullptr.
    QWidget* actions() const { return m_actions; }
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
    // The action row's height and the gap above it (0 without one).
    int actionsHeightForWidth(int width) const;
    int chromeHeight(int width) const;
    qreal safeBottom() const;

    PlainTextView* m_title;
    TappableWidget* m_close;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_actions;
    QScrollArea* m_scroll = nullptr;
};
