#pragma once

#include <QWidget>

class AppWindowFrame;
class LocalStorage;
class OfflineBannerHost;

// The frame around the app's pages: the offline banner host around them,
// inside the window frame with its title strip, drawn at the system's text
// scale clamped to 1.0 … 1.3. The desktop toolkit has no system text scale,
// so it comes from the setting "text_scale" (a real number, default 1.0).
class AppContentFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr char kTextScaleKey[] = "text_scale";
    static constexpr double kMinTextScale = 1.0;
    static constexpr double kMaxTextScale = 1.3;

    AppContentFrame(QWidget* content, double systemTextScale, QWidget* parent = nullptr);
    // Leaves the app's text at scale 1 again.
    ~AppContentFrame() override;

    static double clampTextScale(double systemTextScale);
    // The stored setting; 1.0 without one.
    static double systemTextScale(LocalStorage& storage);

    double textScale() const { return m_textScale; }
    // A new system scale: the texts are drawn and laid out again.
    void setSystemTextScale(double systemTextScale);

    AppWindowFrame* windowFrame() const { return m_windowFrame; }
    OfflineBannerHost* bannerHost() const { return m_bannerHost; }

private:
    double m_textScale = 1.0;
    OfflineBannerHost* m_bannerHost;
    AppWindowFrame* m_windowFrame;
};
