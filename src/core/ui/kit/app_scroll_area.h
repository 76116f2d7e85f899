#pragma once

#include <QScrollArea>

// The scrolling area of every page, dialog and sheet: no frame, a
// transparent view, the content resized to the view's width and only a
// vertical kit scroll bar, shown while the content is taller than the view.
class AppScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit AppScrollArea(QWidget* parent = nullptr);
};
