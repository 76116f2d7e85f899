#pragma once

#include "platform/app_lifecycle.h"

// A lifecycle the test moves by hand (no signals of its own, so no Q_OBJECT).
class FakeAppLifecycle final : public AppLifecycle {
public:
    AppLifecycleState state() const override { return m_state; }

    void moveTo(AppLifecycleState state) {
        if (state == m_state) return;
        m_state = state;
        emit stateChanged(m_state);
    }

private:
    AppLifecycleState m_state = AppLifecycleState::resumed;
};
