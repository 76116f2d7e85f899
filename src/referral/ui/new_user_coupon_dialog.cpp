/*
 * Builds the coupon dialog from small widgets that paint themselves, and opens it as a modal
 * layer. showWalletCouponDialog converts a wallet coupon and passes it to showNewUserCouponDialog,
 * which builds the dialog and waits until its layer completes. The dialog runs two animations: the
 * entrance, which ends by removing the dialog's graphics effect, and the shimmer, whose value it
 * forwards to the header. Time flows from the countdown object inside CountdownLabel, whose signal
 * repaints the label and the bar. The pulse of the expiry box waits for the entrance's effect to
 * go, as the two can't be nested.
 */
#include "referral/ui/new_user_coupon_dialog.h"

#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/dashed_line_painter.h"
#include "core/ui/paint/entrance_once.h"
#include "core/ui/paint/transition_effect.h"
#include "home/main_shell_interface.h"
#include "referral/activity_ui_hooks.h"
#include "referral/new_user_coupon_countdown.h"
#include "referral/new_user_coupon_text.h"
#include "shop/coupon.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr AppIcon kDialogLocalOffer{0xe54e};
constexpr AppIcon kDialogTimer{0xe425};
constexpr AppIcon kContentCopy{0xe14d};
constexpr qreal kCardRadius = 20;
// Black at 62 %.
const QColor kBarrier(0, 0, 0, 158);
constexpr int kDialogPadding = 20;
constexpr int kCloseSize = 32;
constexpr int kBoxHeight = 44;
constexpr qreal kDiscountSize = 30;
constexpr qreal kDiscountMinSize = 16;
const TextStyle kChipStyle{12, 600, 1.35, {}};
const TextStyle kBodyStyle{13, 400, 1.5, {}};
const TextStyle kRowStyle{13, 600, 1.4, {}};
const TextStyle kCountdownStyle{28, 700, 1.2, {}};

// Each top corner is one quadratic curve with the box's corner as control point; the bottom
// corners stay square because the ticket edge continues there.
QPainterPath topRoundedRect(const QRectF& box, qreal radius) {
    QPainterPath path;
    path.moveTo(box.left(), box.bottom());
    path.lineTo(box.left(), box.top() + radius);
    path.quadTo(box.topLeft(), QPointF(box.left() + radius, box.top()));
    path.lineTo(box.right() - radius, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + radius));
    path.lineTo(box.bottomRight());
    path.closeSubpath();
    return path;
}

// A box of one line: `icon` and `text` in `color` on the colour's 12 % tint.
void paintIconRow(QPainter& painter, const QRectF& box, AppIcon icon, const QString& text, const QColor& color,
                  const QColor& fill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
    AppIcons::paint(painter, QRectF(box.left() + 12, box.top(), 20, box.height()), icon, 18, color);
    painter.setPen(color);
    painter.setFont(kRowStyle.font());
    const QRectF textBox(box.left() + 40, box.top(), box.width() - 52, box.height());
    const QFontMetricsF metrics(kRowStyle.font());
    drawCachedText(painter, textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(text, Qt::ElideRight, textBox.width()));
}

// Starts at the parent, so an effect on the widget itself doesn't count; applyPulse relies on that
// once it has set one.
bool hasAncestorEffect(const QWidget* widget) {
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (parent->graphicsEffect()) return true;
    return false;
}

void copyCode(const QString& code, const QObject* context) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(code, QClipboard::Clipboard);
    AppToast::success(appText(QStringLiteral("activity.newUserCoupon.copied")), context);
}
}  // namespace

// ---- CountdownLabel

CountdownLabel::CountdownLabel(NewUserCoupon coupon, TextStyle style, std::function<void()> onExpired, QWidget* parent)
    : QWidget(parent), m_style(std::move(style)) {
    // The countdown asks this callback whether the label is on screen; the guarded pointer makes
    // the answer no once the label is gone.
    QPointer<CountdownLabel> self(this);
    m_countdown = new NewUserCouponCountdown(
        std::move(coupon), std::move(onExpired), [self] { return self && self->isVisible(); }, this);
    connect(m_countdown, &NewUserCouponCountdown::remainingChanged, this, [this] {
        // A shorter or longer time text changes sizeHint, and the fixed size policy makes the
        // layout follow it.
        updateGeometry();
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountdownLabel::setCoupon(NewUserCoupon coupon) {
    m_countdown->setCoupon(std::move(coupon));
}

QString CountdownLabel::text() const {
    return m_countdown->text();
}

QSize CountdownLabel::sizeHint() const {
    const QFontMetricsF metrics(m_style.font());
    // Rounded up, plus one spare pixel: a 70.2 px text asks for 72 px, so the last digit isn't cut
    // off.
    return QSize(static_cast<int>(std::ceil(tabularTextWidth(metrics, text()))) + 1,
                 static_cast<int>(std::ceil(m_style.lineHeight())));
}

void CountdownLabel::changeEvent(QEvent* event) {
    // The day-hour text is translated: its width changes with the language.
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void CountdownLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_style.font());
    const AppPalette palette = AppPalette::of(this);
    // The role wins over the style's colour, which wins over the primary text colour.
    QColor color = m_style.color.isValid() ? m_style.color : palette.textPrimary;
    if (m_colorRole) color = m_colorRole(palette);
    painter.setPen(color);
    const QFontMetricsF metrics(m_style.font());
    drawTabularText(painter, QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), text());
}

// ---- CouponShimmer

CouponShimmer::CouponShimmer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The sweep takes the first 42 % of a cycle and the rest is a pause. The eased progress maps from
// 0..1 to -2..2: t = 0 gives -2, t = 0.21 feeds 0.5 into the curve, and from t = 0.42 on the
// result stays at 2.
double CouponShimmer::bandAlignment(double t) {
    const double x = easeInOutCurve().valueForProgress(std::clamp(t / 0.42, 0.0, 1.0));
    return 4 * x - 2;
}

void CouponShimmer::setProgress(double t) {
    m_t = t;
    update();
}

void CouponShimmer::paintEvent(QPaintEvent*) {
    const double alignment = bandAlignment(m_t);
    // Near both ends of the sweep, and during the pause at 2, nothing is painted, which spares the
    // clip and the gradient.
    if (alignment <= -1.6 || alignment >= 1.6) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(topRoundedRect(QRectF(rect()), kCardRadius));
    // Alignment -1 is the left edge, 0 the middle and 1 the right edge; 0.5 on a 360 px card gives
    // 270.
    const qreal centre = (alignment + 1) / 2 * width();
    const qreal band = std::max<qreal>(60, width() * 0.28);
    QLinearGradient light(QPointF(centre - band / 2, 0), QPointF(centre + band / 2, height()));
    light.setColorAt(0, QColor(255, 255, 255, 0));
    light.setColorAt(0.5, QColor(255, 255, 255, 64));
    light.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect(), light);
}

// ---- CouponTicketNotch and CouponTicketEdge

void CouponTicketNotch::paint(QPainter& painter, const QPointF& centre, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, kRadius, kRadius);
}

CouponTicketEdge::CouponTicketEdge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(kHeight);
}

void CouponTicketEdge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const qreal middle = height() / 2.0;
    // Keeps the dashes 6 px clear of the half circles at both ends.
    const qreal inset = CouponTicketNotch::kRadius + 6;
    painter.save();
    painter.translate(inset, middle - height() / 2.0);
    DashedLinePainter(withOpacity(palette.textSecondary, 0.45)).paint(painter, QSizeF(width() - 2 * inset, height()));
    painter.restore();
    // The cut shows what lies behind the card: the barrier over the page.
    const QColor behind = alphaBlend(kBarrier, palette.background);
    // The circles are centred on the widget's side edges, so clipping leaves the inner half of
    // each and the card looks punched.
    CouponTicketNotch::paint(painter, QPointF(0, middle), behind);
    CouponTicketNotch::paint(painter, QPointF(width(), middle), behind);
}

// ---- CouponTitleChip

CouponTitleChip::CouponTitleChip(std::optional<QString> title, QWidget* parent)
    : QWidget(parent), m_text(new PlainTextView(this)) {
    m_text->setStyle(kChipStyle);
    m_text->setMaxLines(2);
    m_text->setColorRole([](const AppPalette&) { return QColor(Qt::white); });
    // An empty title is treated like a missing one and gives way to the default heading.
    if (title && !title->isEmpty())
        m_text->setText(*title);
    else
        m_text->setTranslationKey(QStringLiteral("activity.newUserCoupon.dialog.title"));
}

QString CouponTitleChip::text() const {
    return m_text->text();
}

int CouponTitleChip::heightForWidth(int width) const {
    // 38 is 28 px left for the icon and 10 px right, 10 is 5 px above and below: at width 200 the
    // text wraps at 162. resizeEvent uses the same numbers and has to match.
    return m_text->heightForWidth(std::max(0, width - 38)) + 10;
}

QSize CouponTitleChip::sizeHint() const {
    const QSize text = m_text->sizeHint();
    return {text.width() + 38, text.height() + 10};
}

void CouponTitleChip::resizeEvent(QResizeEvent*) {
    m_text->setGeometry(28, 5, std::max(0, width() - 38), std::max(0, height() - 10));
}

void CouponTitleChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 56));
    // Up to 28 px high the chip is a full pill; a taller one, with two lines, keeps 14 px corners.
    const qreal radius = std::min<qreal>(height() / 2.0, 14);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The icon stays centred in the top 28 px, beside the first line, when the text wraps.
    AppIcons::paint(painter, QRectF(8, 0, 16, std::min(height(), 28)), kDialogLocalOffer, 14, Qt::white);
}

// ---- NewUserCouponHeader

NewUserCouponHeader::NewUserCouponHeader(const NewUserCoupon& coupon, std::optional<QString> title,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      m_shimmer(new CouponShimmer(this)),
      m_close(new TappableWidget(this)),
      m_chip(new CouponTitleChip(std::move(title), this)),
      m_discount(new PlainTextView(this)),
      m_edge(new CouponTicketEdge(this)),
      m_coupon(coupon),
      m_discountText(newUserCouponDiscountText(coupon)) {
    m_close->setOnTap(std::move(onClose));
    m_close->setAccessibleName(appText(QStringLiteral("common.close")));
    m_close->setFixedSize(kCloseSize, kCloseSize);
    m_discount->setMaxLines(2);
    m_discount->setColorRole([](const AppPalette&) { return QColor(Qt::white); });
    m_discount->setText(m_discountText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Shrinks the font so the text fits in two lines. The 1.9 stands for two lines less some slack, as
// word wrap rarely fills both: with 320 px the room is 608, and a text of 760 px at size 30
// becomes 30 * 608 / 760 = 24. It stops at 16, and beyond that the two-line limit applies.
void NewUserCouponHeader::fitDiscount(int width) {
    TextStyle style{kDiscountSize, 800, 1.2, {}};
    const QFontMetricsF metrics(style.font());
    const qreal room = std::max(1, width) * 1.9;
    const qreal needed = metrics.horizontalAdvance(m_discountText);
    if (needed > room) style.size = std::max(kDiscountMinSize, kDiscountSize * room / needed);
    m_discount->setStyle(style);
}

// Measures and places with the same arithmetic, so heightForWidth and the real layout can't drift
// apart. With `place` false no child moves, though the discount's font is still fitted, as its
// height depends on it. With a 28 px chip and a 36 px discount the edge starts at 20 + 28 + 12 +
// 36 + 14 = 110.
int NewUserCouponHeader::layoutFor(int width, bool place) {
    const int inner = std::max(0, width - 2 * kDialogPadding);
    int y = kDialogPadding;
    // Leaves the close button's width and an 8 px gap on the right.
    const int chipWidth = std::min(m_chip->sizeHint().width(), std::max(0, inner - kCloseSize - 8));
    const int chipHeight = m_chip->heightForWidth(chipWidth);
    if (place) {
        // The button sits 6 px outside the padding on both axes; at width 360 it covers x 314 to
        // 346.
        m_close->move(width - kDialogPadding + 6 - kCloseSize, kDialogPadding - 6);
        m_chip->setGeometry(kDialogPadding, y, chipWidth, chipHeight);
    }
    // The button's bottom is at 20 - 6 + 32 = 46, so a row shorter than 26 px is stretched to end
    // there.
    y += std::max(chipHeight, kCloseSize - 6) + 12;
    fitDiscount(inner);
    const int discountHeight = m_discount->heightForWidth(inner);
    if (place) m_discount->setGeometry(kDialogPadding, y, inner, discountHeight);
    y += discountHeight + 14;
    if (place) m_edge->setGeometry(0, y, width, CouponTicketEdge::kHeight);
    return y + CouponTicketEdge::kHeight;
}

int NewUserCouponHeader::heightForWidth(int width) const {
    // Measuring refits the discount's font, which is a change to a child; that is why the const
    // has to be cast away.
    return const_cast<NewUserCouponHeader*>(this)->layoutFor(width, false);
}

QSize NewUserCouponHeader::sizeHint() const {
    return {NewUserCouponDialog::kMaxWidth, heightForWidth(NewUserCouponDialog::kMaxWidth)};
}

void NewUserCouponHeader::resizeEvent(QResizeEvent*) {
    layoutFor(width(), true);
    // The sheen ends in the middle of the ticket edge, like the gradient band, and stays below the
    // texts and the button.
    m_shimmer->setGeometry(0, 0, width(), m_edge->geometry().center().y());
    m_shimmer->lower();
}

void NewUserCouponHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The stored text was built in the old language. The new one may have another length, so
        // the font is fitted and the children placed again even though the header's size may be
        // unchanged.
        m_discountText = newUserCouponDiscountText(m_coupon);
        m_discount->setText(m_discountText);
        layoutFor(width(), true);
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void NewUserCouponHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF band(0, 0, width(), m_edge->geometry().center().y() + 0.5);
    painter.fillPath(topRoundedRect(band, kCardRadius), palette.brandGradient(band));
    // The close glyph: the shimmer and the band sit below it.
    AppIcons::paint(painter, QRectF(m_close->geometry()), AppIcons::close, 20, Qt::white);
}

// ---- CouponCountdownBar

CouponCountdownBar::CouponCountdownBar(NewUserCoupon coupon, std::chrono::seconds window, QWidget* parent)
    : QWidget(parent), m_coupon(std::move(coupon)), m_window(window) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A window exists for a coupon with both a start and an end that lasts more than zero and at most
// 24 hours; for others there is no bar. Start 1000 and end 44200 give 43200 s, which is 12 hours.
std::optional<std::chrono::seconds> CouponCountdownBar::windowOf(const NewUserCoupon& coupon) {
    if (!coupon.startedAt || !coupon.endedAt) return std::nullopt;
    const std::chrono::seconds window(saturatingSub(*coupon.endedAt, *coupon.startedAt));
    if (window <= std::chrono::seconds(0) || window > std::chrono::hours(24)) return std::nullopt;
    return window;
}

// Six hours left of a twelve-hour window give 0.5. The clamp covers a clock that is still before
// the start, where more time is left than the window holds, and a missing time left counts as
// zero.
double CouponCountdownBar::fraction() const {
    const double left = static_cast<double>(m_coupon.timeLeft().value_or(std::chrono::seconds(0)).count());
    const double window = static_cast<double>(m_window.count());
    return window <= 0 ? 0 : std::clamp(left / window, 0.0, 1.0);
}

void CouponCountdownBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const AppPalette palette = AppPalette::of(this);
    const qreal radius = height() / 2.0;
    painter.setBrush(withOpacity(palette.error, 0.18));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setBrush(palette.error);
    painter.drawRoundedRect(QRectF(0, 0, width() * fraction(), height()), radius, radius);
}

// ---- CouponExpirySection

bool CouponExpirySection::pulses(const NewUserCoupon& coupon) {
    // An hour exactly still pulses, zero left doesn't. The constructor asks once, so a box built
    // earlier than that doesn't begin to pulse later.
    const std::optional<std::chrono::seconds> left = coupon.timeLeft();
    return left && *left > std::chrono::seconds(0) && *left <= std::chrono::hours(1);
}

CouponExpirySection::CouponExpirySection(const NewUserCoupon& coupon, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(6);
    auto* label = new PlainTextView(this);
    label->setStyle(kRowStyle);
    label->setMaxLines(2);
    label->setColorRole([](const AppPalette& palette) { return palette.error; });
    label->setTranslationKey(QStringLiteral("activity.newUserCoupon.dialog.expiresIn"));
    label->setContentsMargins(24, 0, 0, 0);
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(24, 0, 0, 0);
    labelRow->addWidget(label, 1);
    column->addLayout(labelRow);
    m_countdown = new CountdownLabel(coupon, kCountdownStyle, {}, this);
    m_countdown->setColorRole([](const AppPalette& palette) { return palette.error; });
    column->addWidget(m_countdown, 0, Qt::AlignLeft);
    if (const std::optional<std::chrono::seconds> window = CouponCountdownBar::windowOf(coupon)) {
        m_bar = new CouponCountdownBar(coupon, *window, this);
        // The bar has no timer of its own: fraction reads the time left afresh at each repaint,
        // and the countdown's tick triggers those.
        connect(m_countdown->countdown(), &NewUserCouponCountdown::remainingChanged, m_bar,
                qOverload<>(&QWidget::update));
        column->addWidget(m_bar);
    }
    if (pulses(coupon)) {
        m_pulse = new AlwaysOnPulse(kPulse, true, this);
        connect(m_pulse, &AnimationPattern::changed, this, &CouponExpirySection::applyPulse);
    }
}

double CouponExpirySection::scale() const {
    if (!m_pulse) return 1;
    // A pulse value of 0 gives 1 and a value of 1 gives 1 + kPulseGrowth, so the box grows from
    // its layout size and returns to it.
    return 1 + kPulseGrowth * easeInOutCurve().valueForProgress(m_pulse->value());
}

void CouponExpirySection::applyPulse() {
    // Qt cannot nest graphics effects: the box grows only once the dialog's entrance is over.
    if (hasAncestorEffect(this)) return;
    // Made on the first tick that finds no effect above; the widget owns it from setGraphicsEffect
    // on.
    if (!m_effect) {
        m_effect = new TransitionEffect(this);
        setGraphicsEffect(m_effect);
    }
    m_effect->setScale(scale());
}

void CouponExpirySection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(QPen(withOpacity(palette.error, 0.28), 1));
    painter.setBrush(withOpacity(palette.error, 0.1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    AppIcons::paint(painter, QRectF(14, 12, 18, kRowStyle.lineHeight()), kDialogTimer, 16, palette.error);
}

// ---- CouponClaimedRow

CouponClaimedRow::CouponClaimedRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kBoxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CouponClaimedRow::sizeHint() const {
    return {200, kBoxHeight};
}

void CouponClaimedRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintIconRow(painter, QRectF(rect()), AppIcons::checkCircle,
                 appText(QStringLiteral("activity.newUserCoupon.claimed")), palette.success,
                 withOpacity(palette.success, 0.12));
}

// ---- CouponCodeRow

CouponCodeRow::CouponCodeRow(QString code, QWidget* parent) : TappableWidget(parent), m_code(std::move(code)) {
    setFixedHeight(kBoxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Copies the bare code, without the label around it that text() returns.
    setOnTap([this] { copyCode(m_code, this); });
}

QString CouponCodeRow::text() const {
    return appText(QStringLiteral("activity.newUserCoupon.codeLabel"), {{QStringLiteral("code"), m_code}});
}

QSize CouponCodeRow::sizeHint() const {
    return {200, kBoxHeight};
}

void CouponCodeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box(rect());
    painter.setPen(QPen(withOpacity(palette.brand, 0.35), 1, Qt::DashLine));
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.setPen(palette.textPrimary);
    painter.setFont(kRowStyle.font());
    const QFontMetricsF metrics(kRowStyle.font());
    const QRectF textBox(14, 0, box.width() - 54, box.height());
    drawCachedText(painter, textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(text(), Qt::ElideRight, textBox.width()));
    AppIcons::paint(painter, QRectF(box.width() - 38, 0, 24, box.height()), kContentCopy, 18, palette.brand);
    paintInk(painter, palette.brand);
}

// ---- NewUserCouponDialog

QString NewUserCouponDialog::bodyText(const NewUserCoupon& coupon, const std::optional<QString>& body) {
    // Any given body counts, even an empty one, unlike the chip's title.
    if (body) return *body;
    return appText(coupon.endedAt ? QStringLiteral("activity.newUserCoupon.dialog.body")
                                  : QStringLiteral("activity.newUserCoupon.dialog.bodyPermanent"));
}

namespace {
ModalFrame::Spacing couponSpacing() {
    return {QMargins(kDialogPadding, 0, kDialogPadding, kDialogPadding), 14, 14, true};
}
}  // namespace

NewUserCouponDialog::NewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title,
                                         std::optional<QString> body, QWidget* parent)
    : ModalFrame(couponSpacing(), CornerRadii::all(kCardRadius), parent), m_coupon(std::move(coupon)) {
    setObjectName(QStringLiteral("NewUserCouponDialog"));
    setPreferredWidth(kMaxWidth);
    m_header = new NewUserCouponHeader(m_coupon, std::move(title), [this] { ModalLayer::closeEnclosing(this); });
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (!m_coupon.endedAt) {
        m_claimed = new CouponClaimedRow(content);
        column->addWidget(m_claimed);
    } else {
        m_expiry = new CouponExpirySection(m_coupon, content);
        column->addWidget(m_expiry);
    }
    m_body = new PlainTextView(content);
    m_body->setStyle(kBodyStyle);
    m_body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    // Makes the same choice as bodyText, but hands over the key rather than the finished text; the
    // two have to agree.
    if (body)
        m_body->setText(*body);
    else
        m_body->setTranslationKey(m_coupon.endedAt ? QStringLiteral("activity.newUserCoupon.dialog.body")
                                                   : QStringLiteral("activity.newUserCoupon.dialog.bodyPermanent"));
    column->addWidget(m_body);
    // The use button and the code: the dialog's action row, in view under
    // the rest, which scrolls when the card is taller than its room.
    auto* actions = new ActionColumn(nullptr, 14);
    m_use = new PrimaryButton(
        QString(), [] { useNewUserCoupon(); }, actions);
    m_use->setLabelKey(QStringLiteral("activity.newUserCoupon.dialog.use"));
    m_use->setIcon(AppIcons::shoppingBag);
    m_use->setFullWidth(true);
    actions->addAction(m_use);
    m_code = new CouponCodeRow(m_coupon.code, actions);
    actions->addAction(m_code);
    setParts(m_header, content, true, actions);

    m_effect = new TransitionEffect(this);
    setGraphicsEffect(m_effect);
    // The entrance delivers plain progress; applyEntrance bends it with one curve for the opacity
    // and another for the scale.
    m_entrance = new EntranceOnce(kEntrance, QEasingCurve(QEasingCurve::Linear), this);
    connect(m_entrance, &AnimationPattern::changed, this, &NewUserCouponDialog::applyEntrance);
    m_shimmer = new AlwaysOnPulse(kShimmer, false, this);
    // A sheen that sweeps across the card moves too far for a pulse's frames.
    m_shimmer->animation()->setFrameInterval(FrameScheduler::kFrameInterval);
    connect(m_shimmer, &AnimationPattern::changed, this,
            [this] { m_header->shimmer()->setProgress(m_shimmer->value()); });
    // Sets the starting opacity and scale at once, so the dialog doesn't appear full size before
    // the first tick.
    applyEntrance();
}

void NewUserCouponDialog::applyEntrance() {
    const double t = m_entrance->value();
    if (t >= 1) {
        if (m_effect) {
            // Qt deletes the effect here, so the pointer is cleared with it. With the dialog's
            // effect gone, applyPulse no longer finds this one above the expiry box and can start
            // its own; a later change signal finds nothing left to do.
            setGraphicsEffect(nullptr);
            m_effect = nullptr;
        }
        return;
    }
    if (!m_effect) return;
    m_effect->setOpacity(easeOutCurve().valueForProgress(t));
    // The back curve passes 1 for a moment, so the card grows slightly beyond its size before it
    // settles; the opacity uses a curve of its own.
    m_effect->setScale(kEnterScale + (1 - kEnterScale) * QEasingCurve(QEasingCurve::OutBack).valueForProgress(t));
}

// The tab is switched first, so the plans are already in place when the routes above the shell are
// popped. Without a shell the popping still happens.
void useNewUserCoupon() {
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
        shell->switchTab(MainShellInterface::kPlansTab);
    popRootUntil(&isShellRoute);
}

// Ends at once when there is no overlay host; otherwise it suspends until the layer completes.
QCoro::Task<> showNewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title, std::optional<QString> body) {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = true;
    options.barrierColor = kBarrier;
    options.maxWidth = NewUserCouponDialog::kMaxWidth;
    options.maxHeightFraction = NewUserCouponDialog::kMaxHeightFraction;
    // The dialog runs its own entrance in applyEntrance, so the layer is told not to add one.
    options.panelAnimatesItself = true;
    options.panelRadii = CornerRadii::all(kCardRadius);
    auto* dialog = new NewUserCouponDialog(std::move(coupon), std::move(title), std::move(body));
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    co_await closing;
}

// The converted parts are moved into the shared dialog, so wallet and new-user coupons end up in
// the same code path.
QCoro::Task<> showWalletCouponDialog(Coupon coupon) {
    WalletCouponDialogContent content = WalletCouponDialogContent::of(coupon);
    QCoro::Task<> showing =
        showNewUserCouponDialog(std::move(content.coupon), std::move(content.title), std::move(content.body));
    co_await showing;
}

#include "moc_new_user_coupon_dialog.cpp"
