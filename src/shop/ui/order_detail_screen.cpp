/*
 * Fetches one order's JSON, reads it into facts and lays out a page of cards from them. runLoad()
 * stores m_detail and m_facts, then calls rebuild(), which replaces the scroll area's widget with
 * either buildContent() or the empty state. The build methods also fill m_header, m_summary and
 * m_breakdown, which the public accessors read back. Paying and cancelling lead back to load(),
 * and a serial number decides which of several overlapping loads may touch the page. The
 * coroutines hold the page through a QPointer, because it can be destroyed while they wait.
 */
#include "shop/ui/order_detail_screen.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_format.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/page_empty_holder.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/flag_driven_pulse.h"
#include "shop/order_list_controller.h"
#include "shop/order_routes.h"
#include "shop/shop_repository.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/order_row.h"
#include "shop/ui/order_status_pill.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/shop_icons.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
constexpr qreal kScreenCardRadius = 20;
constexpr int kScreenCardPadding = 16;
constexpr int kSectionGap = 12;
const TextStyle kSectionTitleStyle{15, 600, 1.35, {}};
const TextStyle kLabelStyle{14, 400, 1.4, {}};
const TextStyle kValueStyle{14, 500, 1.4, {}};
const TextStyle kSmallStyle{12, 400, 1.4, {}};
const TextStyle kHeaderTitleStyle{16, 600, 1.35, {}};
const TextStyle kHeaderSubtitleStyle{13, 400, 1.35, {}};
const TextStyle kHeaderAmountStyle{22, 800, 1.25, {}};
const TextStyle kTotalStyle{18, 600, 1.3, {}};
const TextStyle kChipStyle{13, 700, 1.3, {}};
constexpr int kTile = 40;
constexpr qreal kTileRadius = 10;
constexpr qreal kTileIcon = 20;
// The lowest opacity of the banner's icon, so it dims during the pulse but does not vanish.
constexpr double kPulseLow = 0.35;

QColor secondary(const AppPalette& palette) {
    return palette.textSecondary;
}

QColor primary(const AppPalette& palette) {
    return palette.textPrimary;
}

// An empty role falls back to the primary text colour, and a maxLines of 0 leaves the view's own
// line setting untouched. The view has no parent yet: the layout that takes it in gives it one.
PlainTextView* text(const QString& value, const TextStyle& style, PlainTextView::ColorRole role = {},
                    int maxLines = 0) {
    auto* view = new PlainTextView(value, style);
    view->setColorRole(role ? std::move(role) : PlainTextView::ColorRole(primary));
    if (maxLines > 0) view->setMaxLines(maxLines);
    return view;
}

// A glyph of the icon font in a palette colour.
class Glyph final : public QWidget {
public:
    Glyph(AppIcon icon, qreal size, PlainTextView::ColorRole role, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon), m_size(size), m_role(std::move(role)) {
        // Rounds up, so a fractional size such as 17.5 gets an 18 pixel widget and the glyph is
        // not cut at the edge.
        setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The role is resolved against the palette on each paint, so a repaint is enough to pick
        // up changed colours.
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, m_role(AppPalette::of(this)));
    }

private:
    AppIcon m_icon;
    qreal m_size;
    PlainTextView::ColorRole m_role;
};

// The small copy icon after the trade number.
class CopyIcon final : public TappableWidget {
public:
    static constexpr int kSize = 28;
    explicit CopyIcon(std::function<void()> onTap) {
        setObjectName(QStringLiteral("OrderDetailCopy"));
        setFixedSize(kSize, kSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(appText(QStringLiteral("order.detail.copyNo")));
        setToolTip(appText(QStringLiteral("order.detail.copyNo")));
        setOnTap(std::move(onTap));
    }

protected:
    // A circle filling the 28 pixel square, rather than the square itself.
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        paintInk(painter, palette.brand);
        // The 6 pixel inset on each side leaves 28 - 12 = 16 pixels, the icon size passed here.
        // Change kSize, the inset and the 16 together.
        AppIcons::paint(painter, QRectF(rect()).adjusted(6, 6, -6, -6), ShopIcons::contentCopy, 16, palette.brand);
    }
};

// A card on the surface colour, corner radius 20.
class DetailCard final : public QWidget {
public:
    explicit DetailCard(QString objectName) {
        setObjectName(objectName);
        // The layout is installed on the card, so whatever is added through column() becomes the
        // card's child and is deleted with it.
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(kScreenCardPadding, kScreenCardPadding, kScreenCardPadding, kScreenCardPadding);
        m_layout->setSpacing(10);
    }
    QVBoxLayout* column() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::of(this).surface);
        painter.drawRoundedRect(QRectF(rect()), kScreenCardRadius, kScreenCardRadius);
    }

private:
    QVBoxLayout* m_layout;
};

// A section card with its header row (a small icon and the title).
DetailCard* sectionCard(const QString& objectName, AppIcon icon, const QString& titleKey) {
    auto* card = new DetailCard(objectName);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new Glyph(icon, 18, secondary), 0, Qt::AlignVCenter);
    // The stretch of 1 gives the title the width left beside the icon, and one line is its limit.
    header->addWidget(text(appText(titleKey), kSectionTitleStyle, {}, 1), 1);
    card->column()->addLayout(header);
    return card;
}

// A label on the left, the value's element right-aligned on the right.
QHBoxLayout* labelRow(const QString& label, QWidget* value, const TextStyle& labelStyle = kLabelStyle) {
    // The row is returned without an owner. Its widgets are parented once the caller adds it to a
    // layout that is installed on a widget.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* name = text(label, labelStyle, secondary, 2);
    row->addWidget(name, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and so pushes the value to the right edge.
    row->addStretch(1);
    row->addWidget(value, 0, Qt::AlignVCenter | Qt::AlignRight);
    return row;
}

AmountText* money(const QString& amount, const TextStyle& style, PlainTextView::ColorRole role = {}) {
    auto* view = new AmountText(amount, style);
    view->setAlignment(Qt::AlignRight);
    // Same fallback as in text(): an empty role means the primary text colour.
    view->setColorRole(role ? std::move(role) : PlainTextView::ColorRole(primary));
    return view;
}

QWidget* divider() {
    class Line final : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.fillRect(rect(), AppPalette::of(this).brandTint);
        }
    };
    auto* line = new Line;
    line->setFixedHeight(1);
    return line;
}

// The coupon chip: fully rounded, the brand colour at 10 %, an offer icon and the text.
class CouponChip final : public QWidget {
public:
    explicit CouponChip(const QString& label) {
        setObjectName(QStringLiteral("OrderDetailCouponChip"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 12, 4);
        row->setSpacing(6);
        row->addWidget(new Glyph(ShopIcons::localOffer, 14, [](const AppPalette& p) { return p.brand; }), 0,
                       Qt::AlignVCenter);
        m_text = text(
            label, kChipStyle, [](const AppPalette& p) { return p.brand; }, 1);
        row->addWidget(m_text, 1);
    }
    QString label() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(AppPalette::of(this).brand, 0.10));
        // Half the height makes the ends semicircles whatever the text size: a chip 26 pixels high
        // gets a radius of 13.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    PlainTextView* m_text;
};

// The header's leading tile: the plan's icon on its accent, or the category icon.
class LeadingTile final : public QWidget {
public:
    LeadingTile(AppIcon icon, std::optional<QColor> accent) : m_icon(icon), m_accent(std::move(accent)) {
        setObjectName(QStringLiteral("OrderDetailTile"));
        setFixedSize(kTile, kTile);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The accent's presence picks the look: with one, PlanIconTile paints the whole tile;
        // without one, a neutral rounded square is drawn below with the icon in the secondary
        // colour.
        if (m_accent) {
            PlanIconTile::paint(painter, QRectF(rect()), m_icon, *m_accent);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.surfaceVariant);
        painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
        // Centres the icon: (40 - 20) / 2 = 10, so the box starts at 10,10 and is 20 pixels wide
        // and high.
        const QRectF box((kTile - kTileIcon) / 2, (kTile - kTileIcon) / 2, kTileIcon, kTileIcon);
        AppIcons::paint(painter, box, m_icon, kTileIcon, palette.textSecondary);
    }

private:
    AppIcon m_icon;
    std::optional<QColor> m_accent;
};

}  // namespace

// isExpired() can be asked in the initialiser list because the base, which receives the deadline,
// is constructed first. The starting flag is passed here since virtual calls made during the base
// constructor do not reach this class's secondsLeftChanged().
PulsingExpiryBanner::PulsingExpiryBanner(qint64 deadline, QWidget* parent)
    : OrderExpiryBanner(deadline, nullptr, parent),
      m_pulse(new FlagDrivenPulse(kPulse, true, 1.0, !isExpired(), this)) {
    setObjectName(QStringLiteral("OrderDetailExpiryBanner"));
    // A new pulse value changes only the icon's opacity, so a repaint is enough and no layout is
    // needed.
    connect(m_pulse, &AnimationPattern::changed, this, [this] { update(); });
}

// Maps the pulse onto the range from kPulseLow to 1: a value of 0 gives 0.35, 0.5 gives 0.675 and
// 1 gives 1. The clamp keeps a value outside 0 to 1 from leaving that range.
double PulsingExpiryBanner::iconOpacity() const {
    // The pulse runs from 0 to 1 and back; rest (1) is fully shown.
    return kPulseLow + (1.0 - kPulseLow) * std::clamp(m_pulse ? m_pulse->value() : 1.0, 0.0, 1.0);
}

// Keeps the pulse in step with the countdown: the flag turns false once the deadline has passed.
// The base then does its own work for the change.
void PulsingExpiryBanner::secondsLeftChanged() {
    if (m_pulse) m_pulse->setFlag(!isExpired());
    OrderExpiryBanner::secondsLeftChanged();
}

TimelineStepRow::TimelineStepRow(TimelineStep step, bool last, QWidget* parent)
    : QWidget(parent), m_step(std::move(step)), m_last(last) {
    setObjectName(QStringLiteral("TimelineStepRow"));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // Read from m_step, as the step parameter has been moved from by now. The colour lambda below
    // copies the result, since it outlives this constructor.
    const bool pending = m_step.state == StepState::pending;
    column->addWidget(text(appText(m_step.labelKey), kValueStyle.withWeight(600),
                           [pending](const AppPalette& p) { return pending ? p.textSecondary : p.textPrimary; }));
    column->addWidget(text(timeText(), kSmallStyle, secondary, 1));
    auto* row = new QHBoxLayout(this);
    // The left margin is 10 + 14 = 24 pixels and keeps the text clear of the marker painted there.
    // The bottom 14 is the gap to the next step; it lies inside this row so that the connecting
    // line can be painted through it.
    row->setContentsMargins(static_cast<int>(kMarker) + 14, 0, 0, m_last ? 0 : 14);
    row->addLayout(column, 1);
}

QString TimelineStepRow::timeText() const {
    return formatDateTimeOrDash(m_step.time);
}

QColor TimelineStepRow::markerColor() const {
    const AppPalette palette = AppPalette::of(this);
    switch (m_step.state) {
        case StepState::done:
            return palette.brand;
        case StepState::pending:
            return withOpacity(palette.textSecondary, 0.5);
        case StepState::canceled:
            return palette.error;
    }
    // Reached only by a state value outside the three cases, which gets a neutral colour.
    return palette.textSecondary;
}

void TimelineStepRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const qreal top = 5;
    // The pen is centred on the outline, so the rectangle is inset by half the border. With a 10
    // pixel marker and a border of 2 it is 8 by 8 at 1,6, and the stroke then covers exactly 0 to
    // 10 across and 5 to 15 down.
    const QRectF marker(kBorder / 2, top + kBorder / 2, kMarker - kBorder, kMarker - kBorder);
    if (!m_last) {
        painter.setPen(QPen(palette.brandTint, 1.5));
        // Runs down the marker's centre at x = 5, from y = 5 + 10 + 2 = 17 to the row's bottom
        // edge.
        painter.drawLine(QPointF(kMarker / 2, top + kMarker + 2), QPointF(kMarker / 2, height()));
    }
    const QColor colour = markerColor();
    painter.setPen(QPen(colour, kBorder));
    // A pending step shows as a ring filled with the surface colour; the other states are solid
    // discs.
    painter.setBrush(m_step.state == StepState::pending ? palette.surface : colour);
    painter.drawEllipse(marker);
}

OrderDetailScreen::OrderDetailScreen(QString tradeNo, QWidget* parent)
    : QWidget(parent), m_tradeNo(std::move(tradeNo)), m_facts(OrderDetailFacts::fromJson(WireJson::object())) {
    setObjectName(QStringLiteral("OrderDetailScreen"));
    m_placeholder = new ListLoadingPlaceholder;
    m_scroll = new AppScrollArea;
    // The refresh view wraps the scroll area and calls load() for a pull, so a pull takes the same
    // path as the first load.
    m_refresh = new CooldownRefreshView(m_scroll, [this] { return load(); });
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxWidth);
    m_scaffold->setTitleKey(QStringLiteral("order.detail.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    // Needs the stack and the scroll area created above. With no detail and no load running it
    // shows the empty state, which stays if load() returns early for want of a trade number or a
    // repository.
    rebuild();
    // QCoro tasks start at once, so load() runs up to its first real wait inside this constructor.
    // The placeholder is then already showing, and the loadingChanged of that start comes before a
    // caller can connect to it.
    fireAndForget(load());
}

OrderDetailScreen::~OrderDetailScreen() = default;

ListLoadingPlaceholder* OrderDetailScreen::placeholder() const {
    return m_stack->currentWidget() == m_placeholder ? m_placeholder : nullptr;
}

// Checks the visible page as well as the pointer, because an empty state built earlier stays in
// the scroll area while the placeholder covers it.
IllustratedEmptyState* OrderDetailScreen::emptyState() const {
    return m_stack->currentWidget() == m_refresh ? m_empty.data() : nullptr;
}

AppIcon OrderDetailScreen::tileIcon() const {
    return orderTileIcon(m_facts.category, m_facts.hasPlanTile(), m_facts.planId.value_or(0));
}

QStringList OrderDetailScreen::summaryRows() const {
    QStringList rows;
    for (const auto& [label, value] : m_summary) rows << label + QStringLiteral(" = ") + value;
    return rows;
}

QList<TimelineStepRow*> OrderDetailScreen::timelineRows() const {
    // The search is recursive, since the rows sit inside the timeline card and not directly under
    // m_content.
    return m_content ? m_content->findChildren<TimelineStepRow*>() : QList<TimelineStepRow*>();
}

// The coroutine is static and receives a QPointer by value, so its frame holds no bare pointer to
// the page that could dangle after a wait.
QCoro::Task<> OrderDetailScreen::load() {
    return runLoad(QPointer<OrderDetailScreen>(this));
}

QCoro::Task<> OrderDetailScreen::runLoad(QPointer<OrderDetailScreen> page) {
    if (!page || page->m_tradeNo.isEmpty()) co_return;
    auto* shop = ServiceRegistry::instance().find<ShopRepository>();
    if (!shop) co_return;
    // Marks this load as the newest. If load 1 is still waiting when load 2 starts, the member
    // becomes 2; load 1 later compares its 1 with 2 and leaves without touching the page, and load
    // 2 clears the loading flag.
    const quint64 serial = ++page->m_loadSerial;
    page->setLoading(true);
    std::exception_ptr failure;
    std::optional<WireJson> answer;
    try {
        QCoro::Task<WireJson> fetching = shop->orderDetail(page->m_tradeNo);
        answer = co_await fetching;
    } catch (...) {
        // Kept until the checks below have passed, so a failure shows no toast when the page is
        // gone or a later load has taken over.
        failure = std::current_exception();
    }
    // The page may have been destroyed during the wait; the QPointer is null then.
    if (!page) co_return;
    // A later load (a pull after go-to-pay) owns the page's state now.
    if (serial != page->m_loadSerial) co_return;
    if (answer) {
        // Replaced only on success, so a failed reload keeps the earlier detail and facts. The
        // facts are read from m_detail because the answer has just been moved from.
        page->m_detail = std::move(*answer);
        page->m_facts = OrderDetailFacts::fromJson(*page->m_detail);
    }
    // Set directly instead of through setLoading(), which would rebuild a second time. The detail
    // and facts are already in place, so the one rebuild below shows the final state.
    page->m_loading = false;
    page->rebuild();
    // The optional still holds a value after its content was moved out, so this test still means
    // that the request succeeded.
    if (answer) emit page->detailChanged();
    emit page->loadingChanged();
    if (failure) showErrorToast(failure);
}

void OrderDetailScreen::setLoading(bool loading) {
    // An overlapping load finds the flag already set, so it causes neither a rebuild nor a second
    // signal.
    if (m_loading == loading) return;
    m_loading = loading;
    rebuild();
    emit loadingChanged();
}

void OrderDetailScreen::copyTradeNo() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(m_tradeNo, QClipboard::Clipboard);
    AppToast::success(appText(QStringLiteral("order.detail.copied")), this);
}

QCoro::Task<> OrderDetailScreen::goPay() {
    QPointer<OrderDetailScreen> page(this);
    // Built before the coroutine starts, so the lambda needs the page only for the reload.
    const QString path = orderRoutePath(OrderRoute::checkout, m_tradeNo);
    return m_guard.run([page, path]() -> QCoro::Task<> {
        AppNavigator* navigator = AppNavigator::instance();
        if (!navigator) co_return;
        QCoro::Task<QVariant> paying = navigator->pushForResult(path);
        // The result is ignored: the page reloads after checkout closes, whatever the outcome, and
        // the service's answer decides the status shown.
        co_await paying;
        if (!page) co_return;
        QCoro::Task<> reloading = page->load();
        co_await reloading;
    });
}

QCoro::Task<> OrderDetailScreen::cancelOrder() {
    return runCancel(QPointer<OrderDetailScreen>(this));
}

QCoro::Task<> OrderDetailScreen::runCancel(QPointer<OrderDetailScreen> page) {
    if (!page) co_return;
    auto* shop = ServiceRegistry::instance().find<ShopRepository>();
    if (!shop) co_return;
    // A copy, since the page may be closed while the dialog is open and the confirm action and the
    // list update still need the number.
    const QString tradeNo = page->m_tradeNo;
    AppDialogOptions options;
    options.message = appText(QStringLiteral("order.detail.cancelConfirm.body"));
    options.confirmLabel = appText(QStringLiteral("order.detail.cancelConfirm.ok"));
    options.cancelLabel = appText(QStringLiteral("order.detail.cancelConfirm.keep"));
    options.destructive = true;
    // The service answers false when it kept the order: that is a failure
    // the dialog shows, not a cancel.
    options.confirmAction = [shop, tradeNo]() -> QCoro::Task<> {
        QCoro::Task<bool> cancelling = shop->cancelOrder(tradeNo);
        const bool cancelled = co_await cancelling;
        if (!cancelled) throw std::runtime_error("the service kept the order");
    };
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("order.detail.cancelConfirm.title")), options);
    const bool confirmed = co_await asking;
    // Keeping the order ends here, without a toast or a reload.
    if (!confirmed) co_return;
    AppToast::success(appText(QStringLiteral("order.detail.canceled")));
    // Comes before the page check, so the order list learns of the cancel even when this page has
    // already closed.
    if (auto* orders = ServiceRegistry::instance().find<OrderListController>())
        orders->updateOrderStatus(tradeNo, Order::kCanceled);
    if (!page) co_return;
    QCoro::Task<> reloading = page->load();
    co_await reloading;
}

void OrderDetailScreen::changeEvent(QEvent* event) {
    // Texts are translated when the widgets are built, so a new language needs a rebuild. It is
    // queued to run after this event has been delivered, because it replaces child widgets; Qt
    // drops the call if the page is destroyed first.
    if (event->type() == QEvent::LanguageChange && m_content) {
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

void OrderDetailScreen::rebuild() {
    // An answer that is not an object, or is an empty one, counts as no detail and leads to the
    // empty state.
    const bool hasDetail = m_detail && m_detail->is_object() && !m_detail->empty();
    // Tests m_detail and not hasDetail: once an answer has arrived, even an empty one, a reload
    // keeps the page visible. After a failed first load there is still none, so the next load
    // shows the placeholder again.
    if (m_loading && !m_detail) {
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    // takeWidget() hands the old content back; otherwise setWidget() would delete it at once.
    // deleteLater() puts that off to the event loop, so a button whose tap led here can finish its
    // handler.
    QWidget* previous = m_scroll->takeWidget();
    if (previous) previous->deleteLater();
    // The old widgets live on until the event loop deletes them, so the QPointers would not be
    // null yet. Clearing them keeps the accessors from returning parts of the discarded page.
    m_content = nullptr;
    m_empty = nullptr;
    m_banner = nullptr;
    m_pill = nullptr;
    m_goPay = nullptr;
    m_cancel = nullptr;
    m_copy = nullptr;
    m_couponChip = nullptr;
    // These texts are filled by the build methods. Emptying them first prevents duplicate summary
    // rows after a reload and leftover texts beside the empty state.
    m_summary.clear();
    m_breakdown = {};
    m_header = {};
    if (hasDetail) {
        m_content = buildContent();
        m_scroll->setWidget(m_content);
    } else {
        m_empty = new IllustratedEmptyState(ShopIcons::receiptLong, appText(QStringLiteral("common.empty")));
        m_scroll->setWidget(new PageEmptyHolder(this, kEmptyShare, m_empty));
    }
    // Switches only after the new widget is in place, so the stack goes from the placeholder
    // straight to the finished content.
    m_stack->setCurrentWidget(m_refresh);
}

QWidget* OrderDetailScreen::buildContent() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 24);
    layout->setSpacing(kSectionGap);
    layout->addWidget(buildHeader());
    // A pending order without an expiry time gets no banner but still gets the two buttons below.
    if (m_facts.isPending() && m_facts.expiresAt) {
        m_banner = new PulsingExpiryBanner(*m_facts.expiresAt);
        layout->addWidget(m_banner);
    }
    layout->addWidget(buildSummary());
    layout->addWidget(buildBreakdown());
    layout->addWidget(buildTimeline());
    if (m_facts.isPending()) {
        // The button callbacks hold the page weakly and do nothing once it is gone.
        QPointer<OrderDetailScreen> self(this);
        auto* pay = new PrimaryButton(appText(QStringLiteral("order.detail.goPay")), [self] {
            if (self) fireAndForget(self->goPay());
        });
        pay->setObjectName(QStringLiteral("OrderDetailGoPay"));
        pay->setIcon(AppIcons::lock);
        pay->setFullWidth(true);
        auto* cancel = new SecondaryButton(appText(QStringLiteral("order.detail.cancel")), [self] {
            if (self) fireAndForget(self->cancelOrder());
        });
        cancel->setObjectName(QStringLiteral("OrderDetailCancel"));
        cancel->setIcon(ShopIcons::cancel);
        cancel->setDanger(true);
        cancel->setFullWidth(true);
        layout->addSpacing(4);
        layout->addWidget(pay);
        layout->addWidget(cancel);
        m_goPay = pay;
        m_cancel = cancel;
    }
    // Takes up spare height, so the cards stay together at the top when the page is taller than
    // its content.
    layout->addStretch(1);
    // m_content is this outer wrapper, which holds the column and its 720 pixel limit.
    return new CenteredMaxWidth(column, kMaxWidth);
}

QWidget* OrderDetailScreen::buildHeader() {
    m_header = orderDetailHeader(m_facts);
    auto* card = new DetailCard(QStringLiteral("OrderDetailHeader"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    std::optional<QColor> accent;
    // Relies on hasPlanTile() being true only when planId holds a value, as it is dereferenced
    // without a further check.
    if (m_facts.hasPlanTile()) accent = cardGradientFor(*m_facts.planId, false).to;
    row->addWidget(new LeadingTile(tileIcon(), accent), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // This stretch and the one after the subtitle centre the texts vertically, with or without a
    // subtitle.
    texts->addStretch(1);
    texts->addWidget(text(m_header.title, kHeaderTitleStyle, {}, 2));
    if (m_header.subtitle) texts->addWidget(text(*m_header.subtitle, kHeaderSubtitleStyle, secondary, 1));
    texts->addStretch(1);
    row->addLayout(texts, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(money(formatMoney(m_facts.totalOr0()), kHeaderAmountStyle), 0, Qt::AlignRight);
    m_pill = new OrderStatusPill(m_facts.status);
    right->addWidget(m_pill, 0, Qt::AlignRight);
    row->addLayout(right);
    card->column()->addLayout(row);
    return card;
}

QWidget* OrderDetailScreen::buildSummary() {
    DetailCard* card = sectionCard(QStringLiteral("OrderDetailSummary"), ShopIcons::receiptLong,
                                   QStringLiteral("order.detail.summary"));
    // Adds the visible row and records the same label and text in m_summary, so summaryRows()
    // matches the card. A new row should go through here.
    const auto add = [this, card](const QString& key, QWidget* value, const QString& shown) {
        const QString label = appText(key);
        card->column()->addLayout(labelRow(label, value));
        m_summary.append({label, shown});
    };
    auto* tradeNo = new QWidget;
    auto* tradeRow = new QHBoxLayout(tradeNo);
    tradeRow->setContentsMargins(0, 0, 0, 0);
    tradeRow->setSpacing(2);
    auto* number = text(m_tradeNo, kValueStyle, {}, 1);
    number->setAlignment(Qt::AlignRight);
    tradeRow->addWidget(number, 1, Qt::AlignVCenter);
    QPointer<OrderDetailScreen> self(this);
    auto* copy = new CopyIcon([self] {
        if (self) self->copyTradeNo();
    });
    tradeRow->addWidget(copy, 0, Qt::AlignVCenter);
    m_copy = copy;
    // Shows the number the page was opened with, not one read from the answer.
    add(QStringLiteral("order.detail.tradeNo"), tradeNo, m_tradeNo);
    if (m_facts.category == OrderCategory::subscription) {
        // The function yields a translation key, or nothing for a type without a text, and then
        // the row is left out.
        if (const std::optional<QString> type = orderTypeText(m_facts.type)) {
            const QString shown = appText(*type);
            add(QStringLiteral("order.detail.type"), text(shown, kValueStyle, {}, 1), shown);
        }
    }
    if (m_facts.paymentName && !m_facts.paymentName->isEmpty())
        add(QStringLiteral("order.detail.payment"), text(*m_facts.paymentName, kValueStyle, {}, 1),
            *m_facts.paymentName);
    // The code decides whether the row exists; a name alone adds none. Name "Spring" with code
    // "SAVE10" shows "Spring · SAVE10", and without a name just "SAVE10".
    if (!m_facts.couponCode.isEmpty()) {
        const QString shown = m_facts.couponName.isEmpty()
                                  ? m_facts.couponCode
                                  : m_facts.couponName + QStringLiteral(" · ") + m_facts.couponCode;
        auto* chip = new CouponChip(shown);
        m_couponChip = chip;
        add(QStringLiteral("order.detail.coupon"), chip, shown);
    }
    return card;
}

QWidget* OrderDetailScreen::buildBreakdown() {
    const bool deposit = m_facts.category == OrderCategory::deposit;
    // Both functions return the same structure, so the layout below serves deposits and other
    // orders alike; only the texts and the card's object name differ.
    m_breakdown = deposit ? depositBreakdownTexts(m_facts) : orderDetailBreakdownTexts(m_facts);
    DetailCard* card =
        sectionCard(deposit ? QStringLiteral("DepositBreakdown") : QStringLiteral("OrderDetailBreakdown"),
                    ShopIcons::payments, QStringLiteral("order.detail.breakdown"));
    for (const BreakdownRow& row : m_breakdown.rows)
        card->column()->addLayout(labelRow(row.label, money(row.value, kValueStyle)));
    card->column()->addWidget(divider());
    const PlainTextView::ColorRole brand = [](const AppPalette& p) { return p.brand; };
    card->column()->addLayout(labelRow(m_breakdown.totalLabel, money(m_breakdown.totalValue, kTotalStyle, brand),
                                       kLabelStyle.withWeight(600)));
    // Notes come after the total, in small secondary text, which sets them apart from the priced
    // rows above the divider.
    for (const BreakdownRow& note : m_breakdown.notes)
        card->column()->addLayout(labelRow(note.label, money(note.value, kSmallStyle, secondary), kSmallStyle));
    // No line limit is passed here, unlike for the one-line texts elsewhere on the page.
    if (m_breakdown.hint) card->column()->addWidget(text(*m_breakdown.hint, kSmallStyle, secondary));
    return card;
}

QWidget* OrderDetailScreen::buildTimeline() {
    DetailCard* card = sectionCard(QStringLiteral("OrderDetailTimeline"), ShopIcons::schedule,
                                   QStringLiteral("order.detail.timeline"));
    const QList<TimelineStep> steps = orderTimeline(m_facts);
    auto* list = new QVBoxLayout;
    // Zero spacing is needed for the connecting line: a row cannot paint outside itself, so a gap
    // between rows would break it.
    list->setSpacing(0);
    // The last row gets no line or bottom gap: with 3 steps that is i = 2, as 2 + 1 equals the
    // size. An empty list leaves just the card's header.
    for (qsizetype i = 0; i < steps.size(); ++i)
        list->addWidget(new TimelineStepRow(steps.at(i), i + 1 == steps.size()));
    card->column()->addLayout(list);
    return card;
}

QWidget* createOrderDetailScreen(const RouteContext& context) {
    if (!ServiceRegistry::instance().isRegistered<ShopRepository>()) return nullptr;
    const QVariant tradeNo = context.parameters.value(QStringLiteral("tradeNo"));
    // Without the parameter the number is empty, load() returns at once and the page stays on its
    // empty state.
    return new OrderDetailScreen(tradeNo.isValid() ? tradeNo.toString() : QString());
}

#include "moc_order_detail_screen.cpp"
