#pragma once

#include <QWidget>

// The height `widget` asks for at `width`: its height for that width when it
// has one, otherwise its size hint's.
inline int preferredHeightAt(const QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}
