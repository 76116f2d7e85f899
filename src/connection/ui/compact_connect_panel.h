#pragma once

#include <QPointer>
#include <QWidget>

class ConnectButtonView;
class ConnectStatusLine;
class HomeController;
class HomeModeBar;

// The fixed-size connection panel: the connect button at 180 (smaller when
// the panel has less room), 12 px, the status line, 16 px and the mode bar.
// Rebuilds like the connect header.
class CompactConnectPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kButtonSize = 180;
    static constexpr int kLineGap = 12;
    static constexpr int kModeBarGap = 16;

    explicit CompactConnectPanel(HomeController& home, QWidget* parent = nullptr);

    ConnectButtonView* button() const { return m_button; }
    ConnectStatusLine* statusLine() const { return m_statusLine; }
    HomeModeBar* modeBar() const { return m_modeBar; }

    // The button's side for the panel's size.
    int buttonSizeFor(QSize size) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    int belowButton(int width) const;

    QPointer<HomeController> m_home;
    bool m_sized = false;
    ConnectButtonView* m_button;
    ConnectStatusLine* m_statusLine;
    HomeModeBar* m_modeBar;
};
