#pragma once

#include "core/ui/paint/always_on_pulse.h"

// The pulse of the row a paged list shows while it loads more: 1200 ms
// there and back, from the row's start to its removal.
class LoadingRowPulse : public AlwaysOnPulse {
public:
    static constexpr std::chrono::milliseconds kDuration{1200};

    explicit LoadingRowPulse(QObject* owner) : AlwaysOnPulse(kDuration, true, owner) {}
};
