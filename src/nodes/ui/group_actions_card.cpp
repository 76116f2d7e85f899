/*
 * Shows one country's group actions as a card: a row that pings its nodes, a row that runs the CDN
 * optimiser for it, and the optimiser's progress. The card takes its state from the services:
 * their signals all lead to refresh(), which reads them anew and sets labels, actions and
 * visibility. A tap starts or stops work in the controller or the optimiser, and the card changes
 * when their signals come back. Since rows appear and disappear, refresh() also places the
 * children and asks the parent layout for a new height.
 */
#include "nodes/ui/group_actions_card.h"
#include "core/ui/kit/intro_targets.h"

#include "api/app_config_bundle_service.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"
#include "home/feature_flags.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/node_probe_service.h"
#include "nodes/nodes_controller.h"
#include "nodes/server_list_controller.h"
#include "nodes/speed_format.h"
#include "nodes/ui/nodes_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const TextStyle kLabelStyle{12, 600, 1.3, {}};
const TextStyle kDescriptionStyle{12, 400, 1.4, {}};
const TextStyle kProgressStyle{11, 500, 1.35, {}};
constexpr int kButtonHeight = 28;
constexpr int kButtonPadX = 14;
constexpr int kRowPadY = 10;
constexpr int kIconBox = 20;
constexpr int kGap = 10;
constexpr int kCardPadX = 14;
constexpr int kBarHeight = 4;
constexpr std::chrono::milliseconds kSpinnerTurn{1400};
constexpr std::chrono::milliseconds kSlide{1200};

QString key(const char* text) {
    return appText(QString::fromLatin1(text));
}
}  // namespace

// ---- GroupActionButton

GroupActionButton::GroupActionButton(QWidget* parent) : TappableWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An empty action makes the button inert, and paintEvent() then draws it at half strength. The
// card passes one together with busy, so a stop already under way cannot be asked for twice.
void GroupActionButton::set(const QString& label, bool busy, std::function<void()> action) {
    m_label = label;
    // The spinner is touched only when busy really changes. The card calls this on each refresh,
    // and making a new spinner every time would throw the ring back to its start.
    if (busy != m_busy) {
        m_busy = busy;
        if (busy) {
            m_spinner = new AppAnimation(kSpinnerTurn, QEasingCurve(QEasingCurve::Linear), this);
            connect(m_spinner, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
            m_spinner->repeat();
        } else {
            // Deleted at once, not later, so set() must not be called from the spinner's own
            // valueChanged.
            delete m_spinner;
            m_spinner = nullptr;
        }
    }
    setOnTap(std::move(action));
    updateGeometry();
    update();
}

QSize GroupActionButton::sizeHint() const {
    const QFontMetricsF metrics(kLabelStyle.font());
    // Measures the label even while the ring hides it, so the button keeps its width when it turns
    // busy with the same label. A label 50.3 px wide gives 51 + 28 = 79.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_label))) + 2 * kButtonPadX, kButtonHeight);
}

QPainterPath GroupActionButton::tapShape() const {
    QPainterPath path;
    const QRectF box(rect());
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    return path;
}

void GroupActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Without a tap action the fill drops from 12 % to 6 % and the label to half opacity.
    const double strength = hasTapAction() ? 1.0 : 0.5;
    painter.fillPath(tapShape(), withOpacity(palette.brand, 0.12 * strength));
    paintInk(painter, palette.brand);
    const QRectF box(rect());
    const QColor ink = withOpacity(palette.brand, strength);
    // The ring takes the label's place, so the label is not drawn while busy.
    if (m_busy) {
        const QRectF ring(box.center().x() - 7, box.center().y() - 7, 14, 14);
        paintProgressRing(painter, ring, 2, palette.brand, m_spinner ? m_spinner->value() : 0);
        return;
    }
    painter.setFont(kLabelStyle.font());
    painter.setPen(ink);
    drawCachedText(painter, box, Qt::AlignCenter, m_label);
}

// ---- GroupActionRow

GroupActionRow::GroupActionRow(AppIcon icon, QString descriptionKey, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_description(new PlainTextView(this)), m_button(new GroupActionButton(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_description->setStyle(kDescriptionStyle);
    m_description->setTranslationKey(descriptionKey);
    m_description->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
}

int GroupActionRow::heightForWidth(int width) const {
    // The text gets what the icon, two gaps and the button leave: with a 79 px button in a row 360
    // wide, 360 - 20 - 10 - 10 - 79 = 241. The floor of 40 keeps the width positive in a very
    // narrow row. A longer button label can therefore make the row taller.
    const int text = std::max(40, width - kIconBox - kGap - kGap - m_button->sizeHint().width());
    return std::max(kButtonHeight, m_description->heightForWidth(text)) + 2 * kRowPadY;
}

QSize GroupActionRow::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

void GroupActionRow::resizeEvent(QResizeEvent*) {
    const QSize button = m_button->sizeHint();
    m_button->setGeometry(width() - button.width(), (height() - button.height()) / 2, button.width(), button.height());
    const int x = kIconBox + kGap;
    // Must give the same width as heightForWidth(), or the description would wrap to more lines
    // than the row has room for.
    const int textWidth = std::max(40, width() - x - kGap - button.width());
    const int textHeight = m_description->heightForWidth(textWidth);
    m_description->setGeometry(x, (height() - textHeight) / 2, textWidth, textHeight);
}

void GroupActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AppIcons::paint(painter, QRectF(0, 0, kIconBox, height()), m_icon, 18, AppPalette::of(this).brand);
}

// ---- OptimizeProgressView

OptimizeProgressView::OptimizeProgressView(QWidget* parent)
    : QWidget(parent), m_slide(new AppAnimation(kSlide, QEasingCurve(QEasingCurve::InOutSine), this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_slide, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void OptimizeProgressView::setProgress(const CdnOptimizeProgress& progress) {
    m_progress = progress;
    // The slide runs only while there is no figure to show and a run is on; otherwise it is
    // stopped, so that it does not go on repainting for nothing.
    if (isIndeterminate() && m_progress.phase != CdnTestPhase::idle) {
        // Progress can arrive many times in one phase. Starting the slide again each time would
        // make the segment jump back to the left.
        if (!m_slide->isAnimating()) m_slide->repeat();
    } else {
        m_slide->stop();
    }
    // Leaving or entering the idle phase changes the height between 0 and the full line and bar.
    updateGeometry();
    update();
}

// Built anew at each paint, so it is in the current language without keeping a translated string.
// The percentage goes only into the ping and speed phases; the finished phase shows the best speed
// instead, and idle gives an empty text.
QString OptimizeProgressView::text() const {
    const QString pct = QString::number(optimizeProgressPercent(m_progress));
    switch (m_progress.phase) {
        case CdnTestPhase::fetchingData:
            return key("nodes.optimize.phase.fetch");
        case CdnTestPhase::pingTest:
            return appText(QStringLiteral("nodes.optimize.phase.ping"), {{QStringLiteral("pct"), pct}});
        case CdnTestPhase::speedTest:
            return appText(QStringLiteral("nodes.optimize.phase.speed"), {{QStringLiteral("pct"), pct}});
        case CdnTestPhase::done:
            return appText(QStringLiteral("nodes.optimize.done"),
                           {{QStringLiteral("speed"), formatSpeedFigure(m_progress.bestMbps)}});
        case CdnTestPhase::idle:
            break;
    }
    return {};
}

double OptimizeProgressView::barValue() const {
    return optimizeProgressBarValue(m_progress);
}

int OptimizeProgressView::heightForWidth(int) const {
    // An idle view takes no room at all, which matches paintEvent() drawing nothing in that phase.
    if (m_progress.phase == CdnTestPhase::idle) return 0;
    return static_cast<int>(std::ceil(kProgressStyle.lineHeight())) + 6 + kBarHeight + 10;
}

QSize OptimizeProgressView::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

void OptimizeProgressView::changeEvent(QEvent* event) {
    // text() looks its translation up while painting, so a repaint is enough here.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

void OptimizeProgressView::paintEvent(QPaintEvent*) {
    if (m_progress.phase == CdnTestPhase::idle) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const qreal line = kProgressStyle.lineHeight();
    painter.setFont(kProgressStyle.font());
    painter.setPen(palette.textSecondary);
    drawCachedText(painter, QRectF(0, 0, width(), line), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QRectF track(0, line + 6, width(), kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette.brand, 0.10));
    painter.drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    painter.setBrush(palette.brand);
    if (isIndeterminate()) {
        const qreal segment = track.width() * 0.3;
        // The segment enters from beyond the left end and leaves beyond the right one. On a track
        // 200 px wide it is 60 px long and x runs from -60 at 0 through 70 at 0.5, the middle, to
        // 200 at 1. The clip keeps the outer parts from showing.
        const qreal x = track.left() - segment + (track.width() + segment) * m_slide->value();
        painter.setClipRect(track);
        painter.drawRoundedRect(QRectF(x, track.top(), segment, kBarHeight), kBarHeight / 2.0, kBarHeight / 2.0);
        return;
    }
    painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * barValue(), kBarHeight), kBarHeight / 2.0,
                            kBarHeight / 2.0);
}

// ---- GroupActionsCard

GroupActionsCard::GroupActionsCard(QString country, NodesController& controller, const NodesScreenServices& services,
                                   QWidget* parent)
    : QWidget(parent),
      m_country(std::move(country)),
      m_controller(controller),
      m_services(services),
      m_ping(new GroupActionRow(NodesIcons::bolt, QStringLiteral("nodes.ping_group.desc"), this)),
      m_optimize(new GroupActionRow(NodesIcons::rocketLaunch, QStringLiteral("nodes.optimize.card.desc"), this)),
      m_progress(new OptimizeProgressView(this)) {
    setObjectName(QStringLiteral("GroupActionsCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_controller, &NodesController::pingingGroupChanged, this, &GroupActionsCard::refresh);
    connect(&m_controller, &NodesController::stoppingGroupPingChanged, this, &GroupActionsCard::refresh);
    // The server list is used without a check here and in refresh(), so it must be set; the probe
    // and the optimiser may be null.
    connect(m_services.serverList, &ServerListController::nodesChanged, this, &GroupActionsCard::refresh);
    if (m_services.probe)
        connect(m_services.probe, &NodeProbeService::pingingChanged, this, &GroupActionsCard::refresh);
    if (CdnOptimizerService* optimiser = m_services.optimiser) {
        connect(optimiser, &CdnOptimizerService::runningChanged, this, &GroupActionsCard::refresh);
        connect(optimiser, &CdnOptimizerService::stoppingChanged, this, &GroupActionsCard::refresh);
        connect(optimiser, &CdnOptimizerService::currentCountryChanged, this, &GroupActionsCard::refresh);
        connect(optimiser, &CdnOptimizerService::resultsChanged, this, &GroupActionsCard::refresh);
        connect(optimiser, &CdnOptimizerService::progressChanged, this, &GroupActionsCard::refresh);
    }
    if (auto* bundle = ServiceRegistry::instance().find<AppConfigBundleService>())
        connect(bundle, &AppConfigBundleService::itemsChanged, this, &GroupActionsCard::refresh);
    // Sets the first labels, actions and visibility, as no signal need come before the card is
    // shown.
    refresh();
}

// The mark goes on the optimise row, not on the whole card.
void GroupActionsCard::setTourAnchor(bool anchor) {
    const QString key = QStringLiteral("intro_cdn_optimize");
    if (anchor) {
        IntroTargets::mark(m_optimize, key);
    } else {
        IntroTargets::unmark(m_optimize, key);
        // Clears whatever object name the row has, so a name given to it for another purpose would
        // be lost here.
        m_optimize->setObjectName(QString());
    }
}

// The null check comes first, and refresh() relies on it: it uses the optimiser without a further
// check once this is true.
bool GroupActionsCard::isOptimisable() const {
    return m_services.optimiser && isCdnOptimizeEnabled() && m_controller.canOptimizeCountry(m_country);
}

void GroupActionsCard::refresh() {
    // The actions capture the controller and a copy of the country, not the card, so they do not
    // need the card's members when they run.
    NodesController* controller = &m_controller;
    const QString country = m_country;
    // The ping row.
    const bool groupPinging = m_controller.pingingGroup() == m_country;
    // A single node of this country may be under test without a group ping. The first match
    // settles it, and the node list is not searched when nothing is being pinged.
    bool nodePinging = false;
    if (m_services.probe && !m_services.probe->pinging().isEmpty())
        for (const ServerNode& node : m_services.serverList->nodes())
            if (nodeCountryCode(node) == m_country && m_services.probe->pinging().contains(node.id)) {
                nodePinging = true;
                break;
            }
    // The order of the cases matters: a group ping being stopped is still a group ping, so
    // stopping is tested first and shows a busy Cancel without an action. A running group ping can
    // be cancelled, a lone node's ping makes the button busy, and otherwise a tap starts the
    // group. A group ping of another country counts for none of the first two cases.
    GroupActionButton* ping = m_ping->button();
    if (groupPinging && m_controller.stoppingGroupPing())
        ping->set(key("common.cancel"), true, {});
    else if (groupPinging)
        ping->set(key("common.cancel"), false, [controller] { controller->stopGroupPing(); });
    else if (nodePinging)
        ping->set(key("nodes.ping_group"), true, {});
    else
        ping->set(key("nodes.ping_group"), false,
                  [controller, country] { fireAndForget(controller->pingGroup(country)); });

    // The optimise row and its progress.
    const bool optimisable = isOptimisable();
    m_optimize->setVisible(optimisable);
    bool optimising = false;
    if (optimisable) {
        CdnOptimizerService* optimiser = m_services.optimiser;
        // The optimiser may be running for another country; this card then shows neither Cancel
        // nor progress.
        optimising = optimiser->running() && optimiser->currentCountry() == m_country;
        // An earlier result changes only the label, from the first-run text to the one for another
        // run; the action is the same.
        const bool optimised = optimiser->resultFor(m_country).has_value();
        GroupActionButton* button = m_optimize->button();
        // A QPointer turns null when the optimiser is deleted, so a tap after that does nothing.
        QPointer<CdnOptimizerService> guarded(optimiser);
        if (optimising && optimiser->stopping())
            button->set(key("common.cancel"), true, {});
        else if (optimising)
            button->set(key("common.cancel"), false, [guarded] {
                if (guarded) guarded->requestStop();
            });
        else
            button->set(key(optimised ? "nodes.optimize.card.redo" : "nodes.optimize.card.action"), false,
                        [controller, country] { fireAndForget(controller->optimizeCountry(country)); });
        if (optimising) m_progress->setProgress(optimiser->progress());
    }
    m_progress->setVisible(optimising);
    // Showing or hiding a row does not by itself resize the card, so resizeEvent() cannot be
    // relied on to move the children.
    place();
    updateGeometry();
    update();
}

int GroupActionsCard::heightForWidth(int width) const {
    const int inner = width - 2 * kCardPadX;
    int height = m_ping->heightForWidth(inner);
    // isVisibleTo() tells whether the row would show once the card does. isVisible() is false for
    // every child of a card not yet shown and would give too small a height. The extra 1 is the
    // room for the dividing line: two rows of 48 make 48 + 1 + 48 = 97.
    if (m_optimize->isVisibleTo(this)) height += 1 + m_optimize->heightForWidth(inner);
    if (m_progress->isVisibleTo(this)) height += m_progress->heightForWidth(inner);
    return height;
}

QSize GroupActionsCard::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

// Stacks the rows in the order and with the heights that heightForWidth() adds up, the 1 px for
// the dividing line included; the two have to change together.
void GroupActionsCard::place() {
    const int inner = width() - 2 * kCardPadX;
    int y = 0;
    const int ping = m_ping->heightForWidth(inner);
    m_ping->setGeometry(kCardPadX, y, inner, ping);
    y += ping;
    if (m_optimize->isVisibleTo(this)) {
        y += 1;
        const int row = m_optimize->heightForWidth(inner);
        m_optimize->setGeometry(kCardPadX, y, inner, row);
        y += row;
    }
    if (m_progress->isVisibleTo(this)) m_progress->setGeometry(kCardPadX, y, inner, m_progress->heightForWidth(inner));
}

void GroupActionsCard::resizeEvent(QResizeEvent*) {
    place();
}

void GroupActionsCard::changeEvent(QEvent* event) {
    // The buttons hold labels already translated, so they must be set again in the new language.
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

void GroupActionsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The half-pixel inset keeps the 1 px border on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(withOpacity(palette.brand, 0.03));
    painter.drawRoundedRect(box, 12, 12);
    if (m_optimize->isVisibleTo(this)) {
        // Runs through the middle of the pixel row left free between the rows: a ping row 48 px
        // high from y = 0 has its bottom() at 47, so the line is at 48.5.
        const qreal y = m_ping->geometry().bottom() + 1.5;
        painter.drawLine(QPointF(kCardPadX, y), QPointF(width() - kCardPadX, y));
    }
}

#include "moc_group_actions_card.cpp"
