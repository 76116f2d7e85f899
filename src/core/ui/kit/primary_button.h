#pragma once

#include "core/ui/kit/action_button.h"

// The filled button: the brand colour (the error colour when danger is
// set) with white content; its label wraps to at most two lines.
class PrimaryButton : public ActionButton {
    Q_OBJECT

public:
    PrimaryButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr)
        : ActionButton(Look::filled, label, std::move(onPressed), parent) {}
};
