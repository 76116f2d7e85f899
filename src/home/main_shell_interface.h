#pragma once

// The tab shell as other areas switch it. The main shell controller
// implements it and is registered under this type while "/shell" is shown.
class MainShellInterface {
public:
    static constexpr int kHomeTab = 0;
    static constexpr int kNodesTab = 1;
    static constexpr int kPlansTab = 2;
    static constexpr int kProfileTab = 3;

    virtual ~MainShellInterface() = default;

    virtual int switchTab(int tab) = 0;
};
