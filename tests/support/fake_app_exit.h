#pragma once

#include "platform/app_exit.h"

#include <QList>

// Keeps the exit codes the client asks to quit with instead of quitting.
class FakeAppExit {
public:
    FakeAppExit() {
        AppExit::setHandler([this](int code) { codes.append(code); });
    }
    ~FakeAppExit() { AppExit::setHandler({}); }
    FakeAppExit(const FakeAppExit&) = delete;
    FakeAppExit& operator=(const FakeAppExit&) = delete;

    QList<int> codes;
};
