#pragma once

#include <QMarginsF>
#include <QString>

#include <functional>
#include <optional>

// One step of the intro tour: the control it points at (its IntroTargets
// key), the callout's title and text keys, the tab the control lives on,
// and what may skip or prepare it.
struct IntroStep {
    QString target;
    QString titleKey;
    QString bodyKey;
    int tab = 0;
    // False skips the step; none means enabled.
    std::function<bool()> gate;
    // Run once, the first time the step comes up, to make the control appear.
    std::function<void()> before;
    // Added to the "gated off" log line.
    std::function<QString()> diagnostics;
    // Grows the control's rectangle (left, top, right, bottom) before use.
    std::optional<QMarginsF> inflateBy;

    bool enabled() const { return !gate || gate(); }
};
