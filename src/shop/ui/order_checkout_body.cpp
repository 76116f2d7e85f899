/*
 * Supplies the widgets of an order checkout: cards that read the order's JSON once, when they are
 * built, and a payment method list and pay bar that follow a CheckoutController. A tap on a method
 * tile only tells the controller which id was chosen. The controller's change signals then run
 * sync in the list and in the bar, and both read their state from the controller again instead of
 * passing it to each other. The bar works out its label, amount and enabled state on demand, so
 * painting and tapping use the same rules.
 */
#include "shop/ui/order_checkout_body.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/saturating_math.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/network_image_cache.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"
#include "shop/checkout_controller.h"
#include "shop/order_texts.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/shop_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr qreal kCardRadius = 16;
constexpr int kCardPadding = 16;
constexpr AppIcon kCreditCard{0xe870};
constexpr AppIcon kPayment{0xe8a1};
constexpr AppIcon kPayments{0xef63};
constexpr AppIcon kLockIcon{0xe897};
constexpr AppIcon kOpenInNew{0xe89e};

// Keys must be Latin-1, since each byte becomes one character.
QString bodyText(const char* key) {
    return appText(QString::fromLatin1(key));
}

// The cards' frame: the surface colour with a thin border in the tint colour.
void paintCard(QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(widget);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    // A pen 1 wide is centred on its path, so the inset of 0.5 keeps the whole stroke inside the
    // widget; without it the outer half would be clipped.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

// The colour is passed as a function of the palette instead of a fixed colour, so the caller names
// a role and the view resolves it.
PlainTextView* label(const QString& content, const TextStyle& style, PlainTextView::ColorRole role, QWidget* parent) {
    auto* view = new PlainTextView(content, style, parent);
    view->setColorRole(std::move(role));
    return view;
}

QColor primaryText(const AppPalette& palette) {
    return palette.textPrimary;
}
QColor secondaryText(const AppPalette& palette) {
    return palette.textSecondary;
}
QColor brandText(const AppPalette& palette) {
    return palette.brand;
}

// A glyph of the icon font, `size` high, in a palette colour.
class GlyphView final : public QWidget {
public:
    GlyphView(AppIcon icon, int size, PlainTextView::ColorRole role, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon), m_size(size), m_role(std::move(role)) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The role is called at each paint, so the glyph takes its colour from the palette in
        // force at that moment.
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, m_role(AppPalette::of(this)));
    }

private:
    AppIcon m_icon;
    int m_size;
    PlainTextView::ColorRole m_role;
};

// A breakdown row: the label (secondary, expanding) and the amount.
QHBoxLayout* breakdownRow(const QString& name, const QString& amount, QWidget* parent,
                          PlainTextView::ColorRole amountRole = primaryText, int amountWeight = 500) {
    // The row has no parent yet: the caller must add it to a layout, which then owns it. The two
    // text widgets belong to `parent` from the start.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(label(name, TextStyle{13, 400, 1.4, {}}, secondaryText, parent), 1);
    auto* value = new AmountText(amount, TextStyle{13, amountWeight, 1.4, {}}, 1, parent);
    value->setColorRole(std::move(amountRole));
    value->setAlignment(Qt::AlignRight);
    row->addWidget(value, 0, Qt::AlignRight);
    return row;
}

// A thin line across the card.
class Divider final : public QWidget {
public:
    // At a height of 9 the line at 4.5, drawn 1 wide, covers exactly 4 to 5 and leaves 4 free
    // above and below.
    explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(AppPalette::of(this).brandTint, 1));
        painter.drawLine(QPointF(0, 4.5), QPointF(width(), 4.5));
    }
};
}  // namespace

// ---------------------------------------------------------------- summary

OrderSummaryCard::OrderSummaryCard(const WireJson& order, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OrderSummaryCard"));
    const OrderCategory category = OrderCheckoutFacts::category(order);
    const std::optional<qint64> planId = OrderCheckoutFacts::planId(order);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(14);

    PlanIconTile* tile = nullptr;
    // The plan's own icon and colour need a subscription order with a positive plan id. A
    // subscription with no id, or with id 0, takes the other branch and ends at the general
    // subscriptions icon there.
    if (category == OrderCategory::subscription && planId && *planId > 0) {
        tile = new PlanIconTile(planIconFor(*planId, false), cardGradientFor(*planId, false).to, this);
        tile->setObjectName(QStringLiteral("PlanBadge"));
    } else {
        const AppIcon icon = category == OrderCategory::reset     ? ShopIcons::restartAlt
                             : category == OrderCategory::deposit ? ShopIcons::accountBalanceWallet
                                                                  : ShopIcons::subscriptions;
        tile = new PlanIconTile(icon, AppPalette::of(this).brand, this);
        tile->setObjectName(QStringLiteral("OrderKindIcon"));
    }
    layout->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Reset and deposit orders have a fixed translated title; any other category shows the plan
    // name taken from the order.
    const QString title = category == OrderCategory::reset     ? bodyText("orders.reset.title")
                          : category == OrderCategory::deposit ? bodyText("orders.deposit.title")
                                                               : OrderCheckoutFacts::planName(order);
    m_title = label(title, TextStyle{16, 700, 1.35, {}}, primaryText, this);
    m_title->setMaxLines(1);
    texts->addWidget(m_title);
    if (category == OrderCategory::subscription) {
        const QString period = jsonString(order, "period");
        auto* periodView = label(orderPeriodText(period), TextStyle{12, 400, 1.4, {}}, secondaryText, this);
        periodView->setMaxLines(1);
        texts->addWidget(periodView);
    }
    texts->addSpacing(8);
    auto* totalRow = new QHBoxLayout;
    totalRow->setSpacing(6);
    // The figure shown is the order's total plus its balance_amount, so that 700 and 300 give
    // formatMoney(1000). A missing balance_amount counts as 0, and a sum too large for qint64
    // stays at the limit instead of wrapping round.
    const qint64 total =
        saturatingAdd(jsonIntOrNull(order, "balance_amount").value_or(0), OrderCheckoutFacts::total(order));
    m_total = new AmountText(formatMoney(total), TextStyle{24, 700, 1.2, {}}, 1, this);
    m_total->setColorRole(brandText);
    totalRow->addWidget(m_total, 0, Qt::AlignBottom);
    auto* caption = label(bodyText("order.detail.orderTotal"), TextStyle{12, 400, 1.4, {}}, secondaryText, this);
    // The caption takes the spare width, which keeps the amount at its own width on the left with
    // the caption right beside it.
    totalRow->addWidget(caption, 1, Qt::AlignBottom);
    texts->addLayout(totalRow);
    layout->addLayout(texts, 1);
}

QString OrderSummaryCard::title() const {
    return m_title->text();
}

QString OrderSummaryCard::total() const {
    return m_total->text();
}

void OrderSummaryCard::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// ---------------------------------------------------------------- breakdown

OrderBreakdownCard::OrderBreakdownCard(const WireJson& order, QWidget* parent)
    : QWidget(parent), m_breakdown(OrderBreakdown::of(order)) {
    setObjectName(QStringLiteral("OrderBreakdownCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphView(kPayments, 18, brandText, this));
    header->addWidget(label(bodyText("order.detail.breakdown"), TextStyle{14, 600, 1.4, {}}, primaryText, this), 1);
    layout->addLayout(header);
    // Labels and amounts arrive as finished text from OrderBreakdown, and the rows keep the order
    // of its list.
    for (const BreakdownLine& line : m_breakdown.rows) layout->addLayout(breakdownRow(line.label, line.amount, this));
    layout->addWidget(new Divider(this));
    layout->addLayout(breakdownRow(bodyText("order.detail.amountDue"), m_breakdown.amountDue, this, brandText, 700));
    // This line and the two after it are optional: an empty value adds no row at all, not a row
    // with a zero amount.
    if (m_breakdown.paidByBalance)
        layout->addLayout(
            breakdownRow(bodyText("order.detail.paidByBalance"), *m_breakdown.paidByBalance, this, secondaryText, 400));
    if (m_breakdown.paidByStore)
        layout->addLayout(
            breakdownRow(bodyText("order.detail.paidByStore"), *m_breakdown.paidByStore, this, secondaryText, 400));
    if (m_breakdown.credited)
        layout->addLayout(breakdownRow(
            bodyText("order.detail.deposit.credited"), *m_breakdown.credited, this,
            [](const AppPalette& palette) { return palette.success; }, 600));
}

void OrderBreakdownCard::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// ---------------------------------------------------------------- trade number

TradeNoRow::TradeNoRow(QString tradeNo, QWidget* parent) : QWidget(parent), m_tradeNo(std::move(tradeNo)) {
    setObjectName(QStringLiteral("TradeNoRow"));
    // The fixed vertical policy makes the 28 from sizeHint the row's height, while the width
    // follows the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TradeNoRow::sizeHint() const {
    return QSize(240, 28);
}

QSize TradeNoRow::minimumSizeHint() const {
    // The row may shrink far below its preferred width because paintEvent shortens the number to
    // the room it has.
    return QSize(60, 28);
}

void TradeNoRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    // Centred vertically: in a row 28 high the icon starts at 6. It ends at 20 horizontally, so
    // the text starts at 28, and a width of 240 leaves it 208 after the right margin of 4.
    const QRectF icon(4, (height() - 16) / 2.0, 16, 16);
    AppIcons::paint(painter, icon, ShopIcons::localOffer, 16, palette.textSecondary);
    const QFont font = TextStyle{12, 400, 1.4, {}}.font();
    painter.setFont(font);
    painter.setPen(palette.textSecondary);
    const QFontMetricsF metrics(font);
    const qreal left = icon.right() + 8;
    const qreal room = width() - left - 4;
    // The fit is tested with the tabular width because the number is drawn with tabular digits,
    // which may be wider or narrower than the font's usual ones.
    const QString shown =
        tabularTextWidth(metrics, m_tradeNo) <= room ? m_tradeNo : metrics.elidedText(m_tradeNo, Qt::ElideRight, room);
    // The y value is a baseline that centres the text's ascent and descent. With a height of 28,
    // an ascent of 12 and a descent of 4 it is 18, so the text spans 6 to 22.
    drawTabularText(painter, QPointF(left, (height() + metrics.ascent() - metrics.descent()) / 2.0), shown);
}

// ---------------------------------------------------------------- covered notice

BalanceCoveredNotice::BalanceCoveredNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BalanceCoveredNotice"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(new GlyphView(AppIcons::checkCircle, 20, brandText, this), 0, Qt::AlignTop);
    layout->addWidget(label(bodyText("orderCheckout.balanceCovered"), TextStyle{13, 600, 1.45, {}}, brandText, this),
                      1);
}

void BalanceCoveredNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    painter.setPen(QPen(withOpacity(palette.brand, 0.28), 1));
    painter.setBrush(withOpacity(palette.brand, 0.08));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---------------------------------------------------------------- method icon

PaymentMethodIcon::PaymentMethodIcon(std::optional<QString> url, QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a URL m_image stays null, and paintEvent draws the card glyph in its place.
    if (!url) return;
    const QUrl address(*url);
    NetworkImageCache& cache = NetworkImageCache::instance();
    // An image already in the cache is taken over here, so the first paint shows it and no load is
    // started.
    if (const std::optional<QImage> kept = cache.cached(address)) {
        m_image = *kept;
        return;
    }
    if (!NetworkImageCache::isFetchable(address)) return;
    // The icon can be destroyed while its image is still loading; the QPointer then turns null,
    // where a plain pointer would dangle.
    QPointer<PaymentMethodIcon> self(this);
    // The lambda captures nothing and takes its data as parameters on purpose. The closure is a
    // temporary that is gone after this statement, while parameters are copied into the
    // coroutine's frame and remain valid after co_await.
    fireAndForget([](QPointer<PaymentMethodIcon> icon, QUrl target) -> QCoro::Task<> {
        QCoro::Task<std::optional<QImage>> loading = NetworkImageCache::instance().load(target);
        const std::optional<QImage> image = co_await loading;
        // Both checks have to follow the co_await: the widget may have gone in the meantime, and a
        // load without a result leaves the glyph in place.
        if (!icon || !image) co_return;
        icon->m_image = *image;
        icon->update();
    }(self, address));
}

void PaymentMethodIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    // A null image covers three cases alike: no usable URL, a load still running and a load that
    // gave nothing.
    if (m_image.isNull()) {
        AppIcons::paint(painter, box, kCreditCard, 26, AppPalette::of(this).textSecondary);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    painter.setClipPath(clip);
    // Scaled to cover the square, centred.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), scaled);
    // Centring spreads the overhang evenly, and the clip path cuts it off. A 200 x 100 image in a
    // 40 x 40 box is scaled to 80 x 40 and loses 20 on the left and 20 on the right.
    target.moveCenter(box.center());
    painter.drawImage(target, m_image);
}

// ---------------------------------------------------------------- selection mark

SelectionMark::SelectionMark(bool selected, QWidget* parent)
    : QWidget(parent),
      m_selected(selected),
      m_animation(new AppAnimation(kDuration, cubicCurve(0.215, 0.61, 0.355, 1.0), this)) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Setting the value directly shows a mark that is built selected in its final look, without an
    // animation.
    m_animation->setValue(selected ? 1 : 0);
    connect(m_animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void SelectionMark::setSelected(bool selected) {
    // An unchanged value returns early, so a running animation is not started again towards the
    // same end.
    if (selected == m_selected) return;
    m_selected = selected;
    m_animation->animateTo(selected ? 1 : 0);
}

double SelectionMark::progress() const {
    return m_animation->value();
}

void SelectionMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    // Colour mixing and opacity need a value from 0 to 1, so anything the animation gives outside
    // that range is cut off here.
    const double t = std::clamp(progress(), 0.0, 1.0);
    // Half of the 1.5 wide pen, 0.75, falls outside the ellipse, and the inset of 1 leaves room
    // for it.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(mixColors(palette.brandTint, palette.brand, t), 1.5));
    painter.setBrush(withOpacity(palette.brand, t));
    painter.drawEllipse(box);
    if (t > 0) AppIcons::paint(painter, box, AppIcons::check, 14, withOpacity(Qt::white, t));
}

// ---------------------------------------------------------------- method tile

PaymentMethodTile::PaymentMethodTile(PaymentMethod method, bool selected, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_method(std::move(method)), m_selected(selected) {
    setObjectName(QStringLiteral("PaymentMethodTile"));
    setOnTap(std::move(onTap));
    setMinimumHeight(56);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 14, 10);
    layout->setSpacing(12);
    m_icon = new PaymentMethodIcon(m_method.icon, this);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Equal stretches above and below the texts keep them centred, whether the tile has a name
    // alone or a name and a fee.
    texts->addStretch(1);
    m_name = label(m_method.name, TextStyle{14, selected ? 700 : 600, 1.35, {}}, primaryText, this);
    m_name->setMaxLines(1);
    // The label lets mouse events through to the tile, which handles the tap; the fee label needs
    // the same, and the icon and the mark set it themselves.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_name);
    // A method without a fee text gets no second label, so no empty line is left under its name.
    if (const std::optional<QString> fee = m_method.feeText()) {
        m_fee = label(*fee, TextStyle{12, 400, 1.35, {}}, secondaryText, this);
        m_fee->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_fee);
    }
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    m_mark = new SelectionMark(selected, this);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);
}

// PaymentMethodSection::sync calls this for each of its tiles, so those whose state stays the same
// return at once. On a change the mark animates, while the weight of the name and the frame switch
// without a transition.
void PaymentMethodTile::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    m_mark->setSelected(selected);
    m_name->setStyle(TextStyle{14, selected ? 700 : 600, 1.35, {}});
    update();
}

void PaymentMethodTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    // The inset is half of the selected border's 1.4, which keeps that border inside the widget.
    // Both states use the same box, so the tile's shape does not move when the selection changes.
    const QRectF box = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    if (m_selected) {
        painter.setPen(QPen(palette.brand, 1.4));
        painter.setBrush(withOpacity(palette.brand, 0.08));
    } else {
        painter.setPen(QPen(palette.brandTint, 1));
        painter.setBrush(palette.surface);
    }
    painter.drawRoundedRect(box, 12, 12);
    // The ink comes after the fill, which would otherwise cover it.
    paintInk(painter, palette.brand);
}

// ---------------------------------------------------------------- method section

PaymentMethodSection::PaymentMethodSection(CheckoutController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("PaymentMethodSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphView(kPayment, 18, brandText, this));
    header->addWidget(label(bodyText("orderCheckout.method.title"), TextStyle{14, 600, 1.4, {}}, primaryText, this), 1);
    m_hint = label(bodyText("orderCheckout.method.switchHint"), TextStyle{12, 400, 1.4, {}}, secondaryText, this);
    m_hint->setAlignment(Qt::AlignRight);
    header->addWidget(m_hint, 0, Qt::AlignRight);
    layout->addLayout(header);

    // The tiles are made once, from the list as it is now. sync changes only their selection, so a
    // different list of methods needs a new section.
    const QList<PaymentMethod>& methods = controller.methods();
    if (methods.isEmpty()) {
        auto* box = new QWidget(this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(14, 14, 14, 14);
        m_empty = label(bodyText("orderCheckout.method.empty"), TextStyle{13, 400, 1.45, {}}, secondaryText, box);
        m_empty->setAlignment(Qt::AlignHCenter);
        boxLayout->addWidget(m_empty);
        box->setAutoFillBackground(false);
        layout->addWidget(box);
    }
    for (const PaymentMethod& method : methods) {
        // The tap handler gets its own copy of the id, since `method` is a reference that must not
        // outlive this loop.
        const qint64 id = method.id;
        // The handler holds the controller through a QPointer, so a tap that comes after the
        // controller's destruction does nothing.
        QPointer<CheckoutController> owner = m_controller;
        auto* tile = new PaymentMethodTile(
            method, controller.selectedMethodId() == id,
            [owner, id] {
                if (owner) owner->selectMethod(id);
            },
            this);
        m_tiles.append(tile);
        layout->addWidget(tile);
    }
    connect(&controller, &CheckoutController::selectedMethodIdChanged, this, &PaymentMethodSection::sync);
    connect(&controller, &CheckoutController::hasSavedResultChanged, this, &PaymentMethodSection::sync);
    // The signals report only later changes, so this first call is what sets the hint's visibility
    // from the current state.
    sync();
}

void PaymentMethodSection::sync() {
    if (!m_controller) return;
    m_hint->setVisible(m_controller->hasSavedResult());
    // selectedMethodId is an optional, and an empty one equals no id, so without a selection all
    // tiles are cleared. Otherwise the tile with the matching id is marked and the others lose
    // their mark.
    for (PaymentMethodTile* tile : m_tiles) tile->setSelected(m_controller->selectedMethodId() == tile->method().id);
}

// ---------------------------------------------------------------- pay bar

CheckoutPayBar::CheckoutPayBar(CheckoutController& controller, std::function<void()> onPay, QWidget* parent)
    : TappableWidget(parent), m_controller(&controller), m_ring(new ProgressRing(20, 2, this)) {
    setObjectName(QStringLiteral("CheckoutPayBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_ring->setColor(Qt::white);
    m_ring->hide();
    // The state is tested again at the moment of the tap, so a second tap while a payment is
    // running does not call onPay. An empty onPay is accepted and ignored.
    setOnTap([this, onPay = std::move(onPay)] {
        if (isEnabledToPay() && onPay) onPay();
    });
    for (auto signal : {&CheckoutController::orderChanged}) connect(&controller, signal, this, &CheckoutPayBar::sync);
    connect(&controller, &CheckoutController::methodsChanged, this, &CheckoutPayBar::sync);
    connect(&controller, &CheckoutController::selectedMethodIdChanged, this, &CheckoutPayBar::sync);
    connect(&controller, &CheckoutController::payingChanged, this, &CheckoutPayBar::sync);
    connect(&controller, &CheckoutController::hasSavedResultChanged, this, &CheckoutPayBar::sync);
    // Brings the ring and the cursor in line with the controller's present state before any signal
    // has arrived.
    sync();
}

namespace {
// Returns null when nothing is selected, and also when the selected id is not among the methods.
// The result points at an element of the controller's list, so use it at once, as amount() does,
// and do not store it.
const PaymentMethod* selectedMethodOf(const CheckoutController& controller) {
    if (!controller.selectedMethodId()) return nullptr;
    for (const PaymentMethod& method : controller.methods())
        if (method.id == *controller.selectedMethodId()) return &method;
    return nullptr;
}
}  // namespace

// An order with nothing to pay can be confirmed without a method; any other order needs a selected
// one. Without a controller or an order the answer is false.
bool CheckoutPayBar::canPay() const {
    if (!m_controller || !m_controller->order()) return false;
    return OrderCheckoutFacts::nothingToPay(*m_controller->order()) || m_controller->selectedMethodId().has_value();
}

bool CheckoutPayBar::isEnabledToPay() const {
    // A running payment disables the bar even though canPay stays true.
    return canPay() && m_controller && !m_controller->paying();
}

// Without an order the amount is 0. payAmount may be handed a null method, because
// selectedMethodOf finds none until one is selected.
qint64 CheckoutPayBar::amount() const {
    if (!m_controller || !m_controller->order()) return 0;
    return OrderCheckoutFacts::payAmount(*m_controller->order(), selectedMethodOf(*m_controller));
}

// The order of the tests matters: nothing to pay comes before a saved result, and the amount is
// shown only when neither applies. paintEvent picks its icon by the same order, so change the two
// together.
QString CheckoutPayBar::label() const {
    if (!m_controller || !m_controller->order()) return {};
    if (OrderCheckoutFacts::nothingToPay(*m_controller->order())) return bodyText("orderCheckout.confirm");
    if (m_controller->hasSavedResult()) return bodyText("orderCheckout.reopen");
    return appText(QStringLiteral("orderCheckout.pay"),
                   {{QStringLiteral("amount"), formatMoneyWithCurrency(amount())}});
}

QSize CheckoutPayBar::sizeHint() const {
    return QSize(320, kHeight);
}

// Uses the same radius of 12 as the bar drawn in paintEvent; the two must stay equal for the tap
// area to match what is seen.
QPainterPath CheckoutPayBar::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    return path;
}

// One slot serves all the connected signals, because it reads the whole state afresh and does not
// depend on which part changed.
void CheckoutPayBar::sync() {
    const bool paying = m_controller && m_controller->paying();
    m_ring->setVisible(paying);
    setCursor(isEnabledToPay() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    refreshTapState();
    update();
}

void CheckoutPayBar::resizeEvent(QResizeEvent* event) {
    TappableWidget::resizeEvent(event);
    const QSize ring = m_ring->sizeHint();
    // The ring is in no layout, so it has to be centred by hand after each resize. A ring 20 wide
    // in a bar 320 wide starts at 150.
    m_ring->setGeometry(QRect(QPoint((width() - ring.width()) / 2, (height() - ring.height()) / 2), ring));
}

void CheckoutPayBar::changeEvent(QEvent* event) {
    // The label is translated again whenever the bar is painted, so no stored text has to be
    // replaced.
    if (event->type() == QEvent::LanguageChange) update();
    TappableWidget::changeEvent(event);
}

void CheckoutPayBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    // Set before anything is drawn, so the gradient, the ink and the text are all dimmed. This
    // also applies while paying, but the ring is a child widget that paints itself and is not
    // affected.
    if (!isEnabledToPay()) painter.setOpacity(kDisabledOpacity);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(box));
    painter.drawRoundedRect(box, 12, 12);
    paintInk(painter, Qt::white);
    // The icon and the label are left out while paying, because the ring stands in the middle of
    // the bar where they would be.
    if (m_controller && m_controller->paying()) return;
    if (!m_controller || !m_controller->order()) return;
    const bool nothing = OrderCheckoutFacts::nothingToPay(*m_controller->order());
    const AppIcon icon = nothing ? AppIcons::check : m_controller->hasSavedResult() ? kOpenInNew : kLockIcon;
    const QFont font = TextStyle{15, 700, 1.3, {}}.font();
    const QFontMetricsF metrics(font);
    const QString shown = label();
    const qreal iconSize = 18;
    const qreal gap = 8;
    // The 32 keeps 16 free at each side. In a bar 320 wide the text gets at most 262; a longer one
    // then makes icon, gap and text 288 wide together, and they start at 16.
    const qreal textWidth = std::min(metrics.horizontalAdvance(shown), box.width() - iconSize - gap - 32);
    const qreal left = box.center().x() - (iconSize + gap + textWidth) / 2;
    AppIcons::paint(painter, QRectF(left, box.center().y() - iconSize / 2, iconSize, iconSize), icon, iconSize,
                    Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The extra 1 is slack for rounding, so a text that just fits is not shortened.
    drawCachedText(painter, QRectF(left + iconSize + gap, 0, textWidth + 1, box.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(shown, Qt::ElideRight, textWidth + 1));
}

#include "moc_order_checkout_body.cpp"
