#pragma once

#include <QScrollArea>

// The scrolling area of every page, dialog and sheet: no frame, a
// transparent view, the content resized to the view's width and only a
// vertical kit scroll bar, shown while the content is taller than the view.
// Each time it is shown it fits its content again: a content that changed
// its height while hidden (a tab in the background) tells nobody, as Qt
// drops the layout requests of hidden widgets.
class AppScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit AppScrollArea(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
