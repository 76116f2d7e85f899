#pragma once

class QObject;

// Whether a screen element that shows a secret is visible (the credentials
// of a quick registration, an export of node credentials, a two-factor
// set-up key): no error report takes a screenshot then. Such an element
// calls watch() once; the flag follows its show and hide events and its end.
// UI thread only.
class SecretOnScreen {
public:
    static bool isShown();
    // Counts `element` as showing a secret while it is visible.
    static void watch(QObject* element);
};
