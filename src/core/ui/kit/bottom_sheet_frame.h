#pragma once

#include "core/ui/kit/modal_frame.h"

class PlainTextView;
class TappableWidget;
struct ViewInsets;

// The frame of every modal bottom sheet: the kit's modal frame with rounded
// top corners, a drag handle, the title with a close button (which closes
// the sheet with no value), then the body, scrolling when asked, and the
// action row when there is one. The sheet is never taller than its window
// allows (the modal layer caps it): the scrolling body gives up the height,
// the action row stays whole in view under it.
class BottomSheetFrame : public ModalFrame {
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

    TappableWidget* closeButton() const { return m_close; }
    PlainTextView* titleView() const { return m_title; }

protected:
    int bottomInset() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextView* m_title = nullptr;
    TappableWidget* m_close = nullptr;
};
