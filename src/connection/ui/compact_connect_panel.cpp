/*
 * Stacks the connect button, the status line and the mode bar in a centred column, and refits it
 * when the connection state, the mode bar's chips or the panel's size changes. Each of these ends
 * in rebuild(), which reads the state from the controller, configures the button and status line
 * and then places all three children. belowButton() feeds both the height hints and the button's
 * fit, so the two agree on the space under the button. Nothing is built before the first resize
 * event.
 */
#include "connection/ui/compact_connect_panel.h"

#include "connection/ui/connect_button_view.h"
#include "connection/ui/connect_panel_binding.h"
#include "connection/ui/connect_status_line.h"
#include "connection/ui/home_mode_bar.h"
#include "home/home_controller.h"

#include <algorithm>

CompactConnectPanel::CompactConnectPanel(HomeController& home, QWidget* parent)
    : QWidget(parent),
      m_home(&home),
      m_button(new ConnectButtonView(this)),
      m_statusLine(new ConnectStatusLine(this)),
      m_modeBar(new HomeModeBar(home, this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    followConnectPanelState(home, this, [this] { rebuild(); });
    // The mode bar gains or loses its routing chip, or wraps to two lines.
    connect(m_modeBar, &HomeModeBar::chipsChanged, this, [this] { rebuild(); });
}

int CompactConnectPanel::belowButton(int width) const {
    return kLineGap + m_statusLine->sizeHint().height() + kModeBarGap + m_modeBar->heightForWidth(width);
}

// The button gets what the rows below leave over: with 100 px needed below, a 300 × 240 panel
// gives min(300, 140) = 140, and a 300 × 400 one stops at 180. A panel too low for the rows still
// yields 1, never zero or a negative side.
int CompactConnectPanel::buttonSizeFor(QSize size) const {
    const int room = std::min(size.width(), size.height() - belowButton(size.width()));
    return std::max(1, std::min(kButtonSize, room));
}

int CompactConnectPanel::heightForWidth(int width) const {
    return std::min(kButtonSize, width) + belowButton(width);
}

QSize CompactConnectPanel::sizeHint() const {
    const int width = std::max(kButtonSize, m_modeBar->sizeHint().width());
    return QSize(width, heightForWidth(width));
}

void CompactConnectPanel::rebuild() {
    // The first build waits for the first size, so the face does not grow into it.
    if (!m_home || !m_sized) return;
    const ConnectPanelState state = connectPanelStateOf(*m_home);
    ConnectButtonView::Config config;
    config.status = state.shownStatus;
    config.size = buttonSizeFor(size());
    config.connectedTime = state.connectedTime;
    config.cancellable = state.cancellable;
    // The tap callback lives in the button and may outlast the controller, so it holds a guarded
    // pointer and checks it on each tap.
    QPointer<HomeController> home = m_home;
    config.onTap = [home] {
        if (home) pressConnect(*home);
    };
    m_button->setConfig(std::move(config));
    m_statusLine->setStatus(state.shownStatus, state.busy);

    const int side = m_button->box().width();
    const int lineHeight = m_statusLine->sizeHint().height();
    const int barHeight = m_modeBar->heightForWidth(width());
    const int column = side + kLineGap + lineHeight + kModeBarGap + barHeight;
    // When the column is taller than the panel it starts at the top edge, so the overflow falls at
    // the bottom and the button stays in view.
    int y = std::max(0, (height() - column) / 2);
    m_button->placeAt(QPoint((width() - side) / 2, y));
    y += side + kLineGap;
    m_statusLine->setGeometry(0, y, width(), lineHeight);
    y += lineHeight + kModeBarGap;
    m_modeBar->setGeometry(0, y, width(), barHeight);
}

void CompactConnectPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_sized = true;
    rebuild();
}

#include "moc_compact_connect_panel.cpp"
