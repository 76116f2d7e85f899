#include "core/ui/kit/cooldown_refresh_button.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/paint/idle_spinner.h"

#include <QPainter>

namespace {
constexpr qreal kIcon = 20;
}

CooldownRefreshButton::CooldownRefreshButton(std::function<QCoro::Task<>()> onRefresh,
                                             std::chrono::milliseconds cooldown, QWidget* parent)
    : TappableWidget(parent),
      m_onRefresh(std::move(onRefresh)),
      m_cooldown(cooldown),
      m_turn(new IdleSpinner(kTurn, this)) {
    setFixedSize(kDiameter, kDiameter);
    connect(m_turn, &IdleSpinner::changed, this, qOverload<>(&QWidget::update));
    setOnTap([this] { start(); });
    AppTooltip::attach(this, [] { return appText(QStringLiteral("home.refresh")); });
}

double CooldownRefreshButton::turn() const {
    return m_turn->value();
}

void CooldownRefreshButton::start() {
    if (m_running) return;
    if (!m_cooldown.tryAccept()) return;
    m_running = true;
    m_turn->setWorking(true);
    update();
    fireAndForget(run(QPointer<CooldownRefreshButton>(this), m_onRefresh));
}

QCoro::Task<> CooldownRefreshButton::run(QPointer<CooldownRefreshButton> button,
                                         std::function<QCoro::Task<>()> onRefresh) {
    bool failed = false;
    try {
        co_await onRefresh();
    } catch (...) {
        failed = true;
    }
    // A button that left the screen meanwhile is left alone.
    if (!button) co_return;
    if (failed) button->m_cooldown.reset();
    button->m_turn->setWorking(false);
    button->m_running = false;
    button->update();
}

QPainterPath CooldownRefreshButton::tapShape() const {
    QPainterPath path;
    path.addEllipse(QRectF(rect()));
    return path;
}

void CooldownRefreshButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF circle(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawEllipse(circle);
    paintInk(painter, palette.textPrimary);
    painter.save();
    painter.translate(circle.center());
    painter.rotate(360.0 * m_turn->value());
    painter.translate(-circle.center());
    AppIcons::paint(painter, circle, AppIcons::refresh, kIcon, palette.textPrimary);
    painter.restore();
}

#include "moc_cooldown_refresh_button.cpp"
