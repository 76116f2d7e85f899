#pragma once

#include "core/ui/kit/action_button.h"

// The outlined button: transparent with a 1 px border in the base colour
// (40 % enabled, 20 % disabled) and content in the base colour.
class SecondaryButton : public ActionButton {
    Q_OBJECT

public:
    SecondaryButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr)
        : ActionButton(Look::outlined, label, std::move(onPressed), parent) {}
};
