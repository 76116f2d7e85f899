/*
 * Lays out the connect button and its status line in a centred column and feeds both from the home
 * controller's state. State changes and resizes both end in one rebuild, which sizes the button
 * from the height, configures it and then places it.
 */
#include "connection/ui/connect_header.h"

#include "connection/ui/connect_button_view.h"
#include "connection/ui/connect_panel_binding.h"
#include "connection/ui/connect_status_line.h"
#include "home/home_controller.h"

#include <algorithm>
#include <cmath>

ConnectHeader::ConnectHeader(HomeController& home, QWidget* parent)
    : QWidget(parent), m_home(&home), m_button(new ConnectButtonView(this)), m_statusLine(new ConnectStatusLine(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    followConnectPanelState(home, this, [this] { rebuild(); });
}

bool ConnectHeader::showsStatusLineFor(int height) {
    return height > kStatusLineMinHeight;
}

int ConnectHeader::buttonSizeFor(int height) {
    // Uses the same test as the line's visibility in rebuild(), so room is reserved exactly when
    // the line shows.
    const int room = showsStatusLineFor(height) ? height - kStatusLineReserve : height;
    return std::clamp(room, kMinButton, kMaxButton);
}

void ConnectHeader::rebuild() {
    // The first build waits for the first size, so the face does not grow into it.
    if (!m_home || !m_sized) return;
    const ConnectPanelState state = connectPanelStateOf(*m_home);
    ConnectButtonView::Config config;
    config.status = state.shownStatus;
    config.size = buttonSizeFor(height());
    config.connectedTime = state.connectedTime;
    config.cancellable = state.cancellable;
    config.compact = false;
    // The button keeps this callback, so it holds the controller weakly: a tap after the
    // controller is gone does nothing.
    QPointer<HomeController> home = m_home;
    config.onTap = [home] {
        if (home) pressConnect(*home);
    };
    m_button->setConfig(std::move(config));
    m_statusLine->setStatus(state.shownStatus, state.busy);

    // A column of minimal height, centred: the button, then the status line.
    const bool line = showsStatusLineFor(height());
    m_statusLine->setVisible(line);
    // Read after setConfig(), which sets the size; box() leaves out the margin for the rings.
    const int buttonSide = m_button->box().width();
    const int lineHeight = m_statusLine->sizeHint().height();
    const int column = buttonSide + (line ? kStatusLineGap + lineHeight : 0);
    // A column taller than the header starts at 0 and runs over at the bottom.
    const int top = std::max(0, (height() - column) / 2);
    m_button->placeAt(QPoint((width() - buttonSide) / 2, top));
    if (line) m_statusLine->setGeometry(0, top + buttonSide + kStatusLineGap, width(), lineHeight);
}

void ConnectHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Set before the rebuild, which would otherwise return at once.
    m_sized = true;
    rebuild();
}

QSize ConnectHeader::sizeHint() const {
    return QSize(kMaxButton, kMaxButton + kStatusLineReserve);
}

QSize ConnectHeader::minimumSizeHint() const {
    return QSize(kMinButton, kMinButton);
}

#include "moc_connect_header.cpp"
