/*
 * Turns a tap into one home refresh and shows its progress as a turning icon. start guards and
 * begins the work, run waits for the result, and the spinner's changes repaint the button, whose
 * paintIcon reads the angle.
 */
#include "home/ui/home_refresh_button.h"

#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/paint/idle_spinner.h"
#include "home/home_controller.h"

#include <QPainter>

HomeRefreshButton::HomeRefreshButton(HomeController& home, QWidget* parent)
    : HomeEntryButton(AppIcons::refresh, QStringLiteral("home.refresh"), {}, {}, parent),
      m_home(&home),
      m_cooldown(kCooldown),
      m_spin(new IdleSpinner(kTurn, this)) {
    connect(m_spin, &IdleSpinner::changed, this, qOverload<>(&QWidget::update));
    setOnTap([this] { start(); });
}

bool HomeRefreshButton::isSpinning() const {
    return m_spin->isSpinning();
}

double HomeRefreshButton::turn() const {
    return m_spin->value();
}

void HomeRefreshButton::start() {
    // Checked before the cooldown, so a tap ignored here does not reach tryAccept.
    if (m_spin->isSpinning() || !m_home) return;
    if (!m_cooldown.tryAccept()) return;
    m_spin->setWorking(true);
    fireAndForget(run(QPointer<HomeRefreshButton>(this), m_home));
}

// Static with weak pointers, so that the button may be destroyed while the refresh is awaited.
QCoro::Task<> HomeRefreshButton::run(QPointer<HomeRefreshButton> button, QPointer<HomeController> home) {
    QCoro::Task<bool> refreshing = home->refresh(false);
    const bool done = co_await refreshing;
    // A button that left the screen meanwhile is left alone.
    if (!button) co_return;
    button->m_spin->setWorking(false);
    if (done) AppToast::success(appText(QStringLiteral("home.refreshDone")), button);
}

void HomeRefreshButton::paintIcon(QPainter& painter, const AppPalette& palette) {
    const QPointF centre = iconBox().center();
    painter.save();
    painter.translate(centre);
    // A turn of 0.25 rotates by 90 degrees; the two translations make the icon's centre the pivot.
    painter.rotate(360.0 * m_spin->value());
    painter.translate(-centre);
    HomeEntryButton::paintIcon(painter, palette);
    painter.restore();
}

#include "moc_home_refresh_button.cpp"
