#pragma once

#include "core/ui/paint/shell_highlight_frame.h"

class HomeController;

// The busy bar across the top of the tab shell, shown while the home
// controller loads, whatever tab is selected.
class ShellLoadingBar : public ShellHighlightFrame {
    Q_OBJECT

public:
    explicit ShellLoadingBar(HomeController& home, QWidget* parent = nullptr);
};
