/*
 * Lets the user pick or type a top-up amount, previews the bonus it earns and places the deposit
 * order. The typed text, the loaded tiers, the error and the two busy flags are the whole state;
 * refresh() derives the chips, ladder, hint and button from them, so a change of state has to end
 * there. Amounts are counted in hundredths, while the field holds whole units. Loading and
 * submitting are coroutines that hold the screen weakly and check that the sheet is still shown
 * after a wait before they touch it.
 */
#include "shop/ui/top_up.h"

#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/progress_ring.h"
#include "shop/confirm_payment.h"
#include "shop/shop_repository.h"
#include "shop/ui/plan_order_steps.h"
#include "shop/ui/shop_icons.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kChipStyle{15, 700, 1.3, {}};
const TextStyle kBadgeStyle{10, 700, 1.2, {}};
const TextStyle kRowStyle{13, 500, 1.4, {}};
constexpr qreal kBadgeHeight = 16;
constexpr qreal kBadgePaddingX = 6;

// A glyph of the icon font in a palette colour, for the rows' leading icons.
class RowIcon final : public QWidget {
public:
    RowIcon(AppIcon icon, bool brand) : m_icon(icon), m_brand(brand) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The palette is read at each paint, so a new palette needs no more than a repaint.
        const AppPalette palette = AppPalette::of(this);
        AppIcons::paint(painter, QRectF(rect()), m_icon, 18, m_brand ? palette.brand : palette.textSecondary);
    }

private:
    AppIcon m_icon;
    bool m_brand;
};

// The bonus hint's box: the brand colour at 8 % with a rounded border.
class HintBox final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor brand = AppPalette::of(this).brand;
        painter.setPen(QPen(withOpacity(brand, 0.25), 1));
        painter.setBrush(withOpacity(brand, 0.08));
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole stroke inside
        // the widget; without it the outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};
}  // namespace

TopUpAmountChip::TopUpAmountChip(qint64 amount, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_amount(amount) {
    setObjectName(QStringLiteral("TopUpAmountChip"));
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key only, so a click on a chip does not pull the focus out of the
    // amount field.
    setFocusPolicy(Qt::TabFocus);
    setOnTap(std::move(onTap));
}

QString TopUpAmountChip::text() const {
    return formatMoney(m_amount);
}

void TopUpAmountChip::setSelected(bool selected) {
    // refresh() calls this for each chip on every edit; the early return limits repaints to chips
    // that really change.
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void TopUpAmountChip::setBadgePercent(std::optional<qint64> percent) {
    // Percentages below 1 become none before the comparison, so no zero badge is drawn and a
    // change from none to 0 causes no repaint.
    if (percent && *percent < 1) percent.reset();
    if (m_badge == percent) return;
    m_badge = percent;
    update();
}

QString TopUpAmountChip::badgeText() const {
    if (!m_badge) return {};
    return appText(QStringLiteral("profile.topup.bonus.tag"), {{QStringLiteral("pct"), QString::number(*m_badge)}});
}

// The inset is taken from the top and the right only, where the badge sticks out. A 108 by 60
// widget has its box at (0, 8), 100 wide and 52 high; the badge, 16 high from y = 0, then lies
// half above the box's top edge.
QRectF TopUpAmountChip::chipBox() const {
    return QRectF(0, kBadgeInset, width() - kBadgeInset, height() - kBadgeInset);
}

// Follows the visible box, leaving out the strip beside it that only the badge reaches into.
QPainterPath TopUpAmountChip::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(chipBox(), kRadius, kRadius);
    return path;
}

void TopUpAmountChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box = chipBox();
    if (m_selected) {
        painter.setPen(QPen(palette.brand, 1.5));
        painter.setBrush(withOpacity(palette.brand, 0.10));
    } else {
        painter.setPen(QPen(palette.brandTint, 1));
        painter.setBrush(palette.surfaceVariant);
    }
    // The inset is half of the thicker 1.5 px pen. Both states use it, so the outline does not
    // shift when the selection changes.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    // The ink goes over the box but under the amount and the badge, which are drawn afterwards.
    paintInk(painter, palette.brand);

    painter.setFont(kChipStyle.font());
    painter.setPen(m_selected ? palette.brand : palette.textPrimary);
    const QFontMetricsF metrics(painter.font());
    const QString amount = text();
    const qreal width = tabularTextWidth(metrics, amount);
    // Centres the line by its ascent and descent. With an ascent of 14 and a descent of 4 the
    // baseline lies 5 below the centre, and the text reaches 9 to either side of it.
    const qreal baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    drawTabularText(painter, QPointF(box.center().x() - width / 2, baseline), amount);

    if (!m_badge) return;
    painter.setFont(kBadgeStyle.font());
    const QFontMetricsF badgeMetrics(painter.font());
    const QString badge = badgeText();
    const qreal badgeWidth = badgeMetrics.horizontalAdvance(badge) + 2 * kBadgePaddingX;
    // The pill is anchored to the widget's right edge and grows leftwards with its text. `this->`
    // is needed because the local `width` is the amount's text width.
    const QRectF pill(this->width() - badgeWidth, 0, badgeWidth, kBadgeHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brand);
    painter.drawRoundedRect(pill, kBadgeHeight / 2, kBadgeHeight / 2);
    painter.setPen(Qt::white);
    drawCachedText(painter, pill, Qt::AlignCenter, badge);
}

TopUpTierRow::TopUpTierRow(const QList<DepositTier>& tiers, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopUpTierRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new RowIcon(ShopIcons::trendingUp, true), 0, Qt::AlignTop);
    // The text is composed once, here. A change of language or tiers therefore takes a new row,
    // which TopUpScreen provides by dropping this one.
    m_text = new PlainTextView(ladderText(tiers), kRowStyle);
    m_text->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    row->addWidget(m_text, 1);
}

QString TopUpTierRow::text() const {
    return m_text->text();
}

QString TopUpTierRow::ladderText(const QList<DepositTier>& tiers) {
    QStringList parts;
    for (const DepositTier& tier : tiers) {
        if (tier.rate() <= 0) continue;
        parts << appText(QStringLiteral("profile.topup.ladder.tier"),
                         {{QStringLiteral("amount"), formatMoneyWithCurrency(tier.amount)},
                          {QStringLiteral("pct"), QString::number(tier.ratePercent())}});
    }
    // Joining puts separators only between the tiers kept, so a skipped first or last tier leaves
    // no stray one.
    return parts.join(appText(QStringLiteral("profile.topup.ladder.sep")));
}

void TopUpTierRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surfaceVariant);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

TopUpAmountGrid::TopUpAmountGrid(QList<TopUpAmountChip*> chips, QWidget* parent)
    : QWidget(parent), m_chips(std::move(chips)) {
    setObjectName(QStringLiteral("TopUpAmountGrid"));
    // The grid becomes the chips' parent and so owns them. The loop reads `m_chips` because the
    // parameter has already been moved from.
    for (TopUpAmountChip* chip : m_chips) chip->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts ask heightForWidth() only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TopUpAmountGrid::columnsFor(int width) {
    // Integer division, then the clamp: 300 gives 2 and is raised to 3, 439 gives 3, 440 gives 4,
    // and anything wider stays at 4.
    return std::clamp(width / kColumnWidth, 3, 4);
}

// The chips' boxes hold the badge's inset too, so the visible chip keeps the ratio.
int TopUpAmountGrid::heightForWidth(int width) const {
    // For six chips at width 360: three columns, cells of (360 - 16) / 3 = 114.67, and two rows by
    // rounding up. A cell is (114.67 - 8) / 1.8 + 8 = 67.26 high, so the grid needs 2 * 67.26 + 8
    // = 142.52, rounded up to 143. place() repeats these formulas, so the two must change
    // together.
    const int columns = columnsFor(width);
    const qreal cell = (width - (columns - 1) * kGap) / static_cast<qreal>(columns);
    const int rows = static_cast<int>((m_chips.size() + columns - 1) / columns);
    const qreal cellHeight = (cell - TopUpAmountChip::kBadgeInset) / kCellAspect + TopUpAmountChip::kBadgeInset;
    return static_cast<int>(std::ceil(rows * cellHeight + (rows - 1) * kGap));
}

QSize TopUpAmountGrid::sizeHint() const {
    // Before the first layout the width may be tiny, so the hint assumes at least 360.
    const int width = std::max(this->width(), 360);
    return QSize(width, heightForWidth(width));
}

QSize TopUpAmountGrid::minimumSizeHint() const {
    // Three columns of 60 are the narrowest case, three being the fewest columns columnsFor()
    // gives.
    return QSize(3 * 60, heightForWidth(3 * 60));
}

void TopUpAmountGrid::resizeEvent(QResizeEvent*) {
    place();
}

void TopUpAmountGrid::place() {
    const int columns = columnsFor(width());
    const qreal cell = (width() - (columns - 1) * kGap) / static_cast<qreal>(columns);
    const qreal cellHeight = (cell - TopUpAmountChip::kBadgeInset) / kCellAspect + TopUpAmountChip::kBadgeInset;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        // Chips fill row by row: with three columns, index 4 lands in row 1, column 1. Each
        // position is computed from the fractional cell size and rounded only at the end, so
        // rounding errors do not add up across a row.
        const qsizetype row = i / columns;
        const qsizetype column = i % columns;
        const qreal left = column * (cell + kGap);
        const qreal top = row * (cellHeight + kGap);
        m_chips.at(i)->setGeometry(QRectF(left, top, cell, cellHeight).toRect());
    }
    // A new width can call for another height, which the layout must be told about. Asking only on
    // a mismatch keeps a settled grid from requesting layout again and again.
    if (height() != heightForWidth(width())) updateGeometry();
}

TopUpScreen::TopUpScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopUpScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 4, 20, 20);
    m_layout->setSpacing(14);

    // The ring stays at index 0 of the layout even while hidden; refresh() counts on that when it
    // inserts the ladder at index 1.
    m_ring = new ProgressRing(20, 2.5);
    m_ring->followBrandColor();
    m_layout->addWidget(m_ring, 0, Qt::AlignHCenter);

    for (const qint64 quick : kQuickAmounts) {
        // The tap handler holds the screen weakly and does nothing once it is gone. It looks up
        // `m_field` at the tap, so it may be created before the field is.
        QPointer<TopUpScreen> self(this);
        m_chips.append(new TopUpAmountChip(quick, [self, quick] {
            // Hundredths to whole units: the chip of 2000 writes "20".
            if (!self) return;
            // The field reports only the user's edits, so the chip refreshes itself.
            self->m_field->setText(QString::number(quick / 100));
            // The error is cleared directly because a full refresh follows anyway; setErrorText()
            // would skip it if no error was showing.
            self->m_error.reset();
            self->refresh();
        }));
    }
    m_grid = new TopUpAmountGrid(m_chips);
    m_layout->addWidget(m_grid);

    AppTextField::Fields fields;
    fields.label = appText(QStringLiteral("profile.topup.amount"));
    fields.hint = appText(QStringLiteral("profile.topup.amount.hint"));
    fields.keyboardType = AppTextField::KeyboardType::number;
    fields.leadingIcon = ShopIcons::accountBalanceWallet;
    // Digits only, so neither a sign nor a decimal separator can be typed.
    fields.formatters = {filteringInputFormatter(QRegularExpression(QStringLiteral("[0-9]")))};
    fields.reservesErrorLine = true;
    m_field = new AppTextField(fields);
    m_field->setObjectName(QStringLiteral("TopUpAmountField"));
    m_layout->addWidget(m_field);
    // An edit withdraws the old error. The refresh is called as well because setErrorText()
    // returns early when there was no error, and the selection and hint must still follow the new
    // text.
    connect(m_field, &AppTextField::textChanged, this, [this] {
        setErrorText(std::nullopt);
        refresh();
    });

    m_hint = new HintBox;
    m_hint->setObjectName(QStringLiteral("TopUpBonusHint"));
    auto* hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(12, 10, 12, 10);
    hintRow->setSpacing(8);
    hintRow->addWidget(new RowIcon(ShopIcons::redeem, true), 0, Qt::AlignTop);
    m_hintText = new PlainTextView(QString(), kRowStyle);
    m_hintText->setColorRole([](const AppPalette& palette) { return palette.brand; });
    hintRow->addWidget(m_hintText, 1);
    m_layout->addWidget(m_hint);

    m_submit = new PrimaryButton(appText(QStringLiteral("profile.topup.submit")), [this] { fireAndForget(submit()); });
    m_submit->setObjectName(QStringLiteral("TopUpSubmit"));
    m_submit->setFullWidth(true);
    m_layout->addWidget(m_submit);

    // Comes after all widgets are created, since refresh() touches each of them without null
    // checks, apart from the ladder row.
    refresh();
    fireAndForget(loadTiers());
}

QString TopUpScreen::amountField() const {
    return m_field->text();
}

std::optional<qint64> TopUpScreen::amount() const {
    return parseTopUpAmount(amountField());
}

std::optional<DepositTier> TopUpScreen::tier() const {
    const std::optional<qint64> typed = amount();
    // Without a parsed amount or without tiers there is no tier, which also keeps the bonus hint
    // hidden while the tiers load.
    if (!typed || !m_tiers) return std::nullopt;
    return tierForAmount(*m_tiers, *typed);
}

std::optional<QString> TopUpScreen::bonusHint() const {
    const std::optional<qint64> typed = amount();
    const std::optional<DepositTier> found = tier();
    if (!typed || !found || found->rate() <= 0) return std::nullopt;
    const qint64 bonus = tierBonus(*found, *typed);
    // The total is the typed amount plus its bonus: 10000 with a bonus of 1000 shows 11000. The
    // addition saturates because a long run of digits could otherwise overflow.
    const qint64 total = saturatingAdd(*typed, bonus);
    return appText(QStringLiteral("profile.topup.bonus.hint"),
                   {{QStringLiteral("pct"), QString::number(tierBonusPercent(*found, *typed))},
                    {QStringLiteral("total"), formatMoneyWithCurrency(total)}});
}

// Brings every widget in line with the state and can be called at any time, as repeated calls give
// the same result. `stateChanged` goes out last, so listeners find the widgets already updated.
void TopUpScreen::refresh() {
    m_ring->setVisible(m_tiersLoading);
    const bool ladder = !m_tiersLoading && m_tiers && !m_tiers->isEmpty();
    if (ladder && !m_tierRow) {
        m_tierRow = new TopUpTierRow(*m_tiers);
        m_layout->insertWidget(1, m_tierRow);
    } else if (!ladder && m_tierRow) {
        // Deletion waits for the event loop, but the pointer is cleared at once, so tierRow()
        // reports the ladder as gone and a later pass can build a new one.
        m_tierRow->deleteLater();
        m_tierRow = nullptr;
    }
    const std::optional<qint64> typed = amount();
    for (TopUpAmountChip* chip : m_chips) {
        // An empty optional equals no amount, so an empty or unreadable field leaves all chips
        // unselected.
        chip->setSelected(typed == chip->amount());
        std::optional<qint64> badge;
        if (m_tiers)
            if (const std::optional<DepositTier> found = tierForAmount(*m_tiers, chip->amount()))
                badge = tierBonusPercent(*found, chip->amount());
        // Also called with none, which removes a badge whose tier no longer applies.
        chip->setBadgePercent(badge);
    }
    const std::optional<QString> hint = bonusHint();
    m_hintText->setText(hint.value_or(QString()));
    m_hint->setVisible(hint.has_value());
    m_field->setErrorText(m_error);
    m_submit->setLoading(m_submitting);
    emit stateChanged();
}

void TopUpScreen::setErrorText(std::optional<QString> error) {
    if (m_error == error) return;
    m_error = std::move(error);
    refresh();
}

void TopUpScreen::setSubmitting(bool submitting) {
    if (m_submitting == submitting) return;
    m_submitting = submitting;
    refresh();
}

// Labels set once are set again here. The ladder is dropped so that refresh() builds it anew in
// the new language, and refresh() composes the bonus hint again as well.
void TopUpScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_field->setLabel(appText(QStringLiteral("profile.topup.amount")));
        m_field->setHint(appText(QStringLiteral("profile.topup.amount.hint")));
        m_submit->setLabel(appText(QStringLiteral("profile.topup.submit")));
        if (m_tierRow) {
            m_tierRow->deleteLater();
            m_tierRow = nullptr;
        }
        refresh();
    }
    QWidget::changeEvent(event);
}

QCoro::Task<> TopUpScreen::loadTiers() {
    return runLoadTiers(QPointer<TopUpScreen>(this));
}

// Static, with the weak pointer passed by value: the coroutine keeps its own copy across the wait,
// where a member coroutine would go on with a `this` that may have been deleted.
QCoro::Task<> TopUpScreen::runLoadTiers(QPointer<TopUpScreen> screen) {
    auto* shop = ServiceRegistry::instance().find<ShopRepository>();
    std::optional<QList<DepositTier>> tiers;
    // A missing repository leaves `tiers` empty, just as a failed fetch does.
    if (shop) {
        try {
            QCoro::Task<QList<DepositTier>> fetching = shop->depositTiers();
            tiers = co_await fetching;
        } catch (...) {
            // The ladder and the badges stay hidden; the top-up still works.
            AppLog::warn(QStringLiteral("deposit tiers not loaded"));
        }
    }
    // The sheet may have closed during the fetch; nothing above this check touches the screen.
    if (!isSheetShown(screen)) co_return;
    screen->m_tiers = std::move(tiers);
    screen->m_tiersLoading = false;
    screen->refresh();
}

QCoro::Task<> TopUpScreen::submit() {
    return runSubmit(QPointer<TopUpScreen>(this));
}

QCoro::Task<> TopUpScreen::runSubmit(QPointer<TopUpScreen> screen) {
    if (!screen || screen->m_submitting) co_return;
    // Only a focused widget inside this screen loses the focus; focus elsewhere is left alone.
    if (QWidget* focused = QApplication::focusWidget(); focused && screen->isAncestorOf(focused)) focused->clearFocus();
    // The amount is checked before the payment check, so a refused amount
    // never costs the connection; busy is set before the first wait, so a
    // second tap makes no second order.
    const std::optional<qint64> amount = parseTopUpAmount(screen->amountField());
    // A refusal returns before the busy flag is set, so the button stays usable. The later
    // `*amount` relies on this check reporting an error for an amount that could not be parsed.
    if (std::optional<QString> error = topUpAmountError(amount)) {
        screen->setErrorText(std::move(error));
        co_return;
    }
    // Needs no refresh of its own: the guard at the top ensures the screen was not busy, so
    // setSubmitting(true) is a real change and refreshes.
    screen->m_error.reset();
    screen->setSubmitting(true);
    QCoro::Task<> checking = confirmPaymentWhileConnected();
    co_await checking;
    // If the sheet closed during the payment check, the run ends here and no order is placed.
    if (!isSheetShown(screen)) co_return;
    QCoro::Task<> placing =
        placePlanOrder(QPointer<QWidget>(static_cast<QWidget*>(screen.data())), 0, QString(), std::nullopt, *amount);
    co_await placing;
    // A sheet still open after the order step gets its button back for another try; a closed one
    // is not touched.
    if (isSheetShown(screen)) screen->setSubmitting(false);
}

QCoro::Task<> openTopUp() {
    auto* body = new TopUpScreen;
    QCoro::Task<std::optional<QVariant>> showing =
        showAppSheet<QVariant>(body, appText(QStringLiteral("profile.topup.title")), true, body->submitButton());
    // The sheet's result is ignored, because TopUpScreen places the order itself; the caller
    // learns only that the sheet has closed.
    co_await showing;
}

#include "moc_top_up.cpp"
