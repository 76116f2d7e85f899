#pragma once

#include <QPointer>
#include <QWidget>

class ConnectButtonView;
class ConnectStatusLine;
class HomeController;

// The connect button sized to the height it gets: with more than 140 px
// the status line shows 12 px under it and the button takes the height
// less 30; without, the whole height; the button stays within 80 … 240.
// Rebuilds on the connect action's busy flag, the status and the
// connected seconds; a tap runs the home controller's connect action.
class ConnectHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStatusLineMinHeight = 140;
    static constexpr int kStatusLineReserve = 30;
    static constexpr int kStatusLineGap = 12;
    static constexpr int kMinButton = 80;
    static constexpr int kMaxButton = 240;

    explicit ConnectHeader(HomeController& home, QWidget* parent = nullptr);

    static bool showsStatusLineFor(int height);
    static int buttonSizeFor(int height);

    ConnectButtonView* button() const { return m_button; }
    ConnectStatusLine* statusLine() const { return m_statusLine; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    QPointer<HomeController> m_home;
    bool m_sized = false;
    ConnectButtonView* m_button;
    ConnectStatusLine* m_statusLine;
};
