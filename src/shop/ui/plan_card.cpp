/*
 * Shows one plan as a card with a header that stays and a body that opens and closes, and starts
 * the checkout for the chosen period. The body is built on first opening; after that the refresh
 * methods bring its parts in line with plan, period, user and busy state. The card has no layout
 * of its own: its height is the header plus the animated share of the body, and placeParts()
 * positions both. A second animation flashes the border when the catalog asks for this plan.
 * Callbacks that may outlive the card hold a QPointer to it.
 */
#include "shop/ui/plan_card.h"

#include "account/user_controller.h"
#include "core/async.h"
#include "core/frame_scheduler.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/app_animation.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plans_view.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/plan_card_facts.h"
#include "shop/ui/plan_card_header.h"
#include "shop/ui/plan_feature_list.h"
#include "shop/ui/plan_period_picker.h"
#include "shop/ui/plan_stats_row.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kBodyGap = 14;
const TextStyle kFootnoteStyle{12, 400, 1.45, {}};
const TextStyle kNoteStyle{12, 500, 1.4, {}};

// Nullopt means that the plan isn't sold for this period. The card uses this to check its
// selection, so a price of 0 still counts as sold.
std::optional<qint64> priceOf(const PeriodPrices& prices, PeriodKey key) {
    for (const auto& [period, price] : prices)
        if (period == key) return price;
    return std::nullopt;
}

// A missing controller and a missing user look the same to callers: both give nullopt.
std::optional<UserInfo> currentUser() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    return user ? user->userInfo() : std::nullopt;
}

// Takes a part out of the card at once; Qt deletes it later.
template <typename Part>
void discard(Part*& part) {
    // Deletion waits for the event loop, so the part is hidden right away. Clearing the pointer,
    // taken by reference, matters as much: the refresh methods test it to decide whether a part
    // exists.
    part->hide();
    part->deleteLater();
    part = nullptr;
}

PlainTextView* secondaryText(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* view = new PlainTextView(text, style, parent);
    // The colour is given as a function of the palette rather than as a fixed value.
    view->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    return view;
}
}  // namespace

// The initialisers build on each other: the prices come from m_plan, as the parameter has been
// moved from, and the period comes from m_prices. Members initialise in the order of their
// declaration, so the class must declare them in this order.
PlanCard::PlanCard(Plan plan, bool expanded, std::function<void()> onToggle, PlanCheckoutOpener openCheckout,
                   PlanCatalogController* catalog, QWidget* parent)
    : QWidget(parent),
      m_plan(std::move(plan)),
      m_prices(m_plan.periodPrices()),
      m_selectedPeriod(preferredPeriod(m_prices)),
      m_expanded(expanded),
      m_onToggle(std::move(onToggle)),
      m_openCheckout(std::move(openCheckout)),
      m_catalog(catalog),
      m_header(new PlanCardHeader(
          [this] {
              // Reads the member at the time of the tap, so setOnToggle() takes effect without
              // touching the header.
              if (m_onToggle) m_onToggle();
          },
          expanded, this)),
      m_expand(new AppAnimation(kExpandDuration, easeOutCubicCurve(), this)),
      m_flash(new AppAnimation(kFlashDuration, easeInOutCurve(), this)) {
    setObjectName(QStringLiteral("PlanCard"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Set before the signals are connected, so the starting value triggers no placement in a
    // half-built card.
    m_expand->setValue(expanded ? 1 : 0);
    connect(m_expand, &AppAnimation::valueChanged, this, [this] {
        // Each step changes heightForWidth(), which the surrounding layout has to hear about; the
        // parts are then placed again.
        updateGeometry();
        placeParts();
    });
    connect(m_expand, &AppAnimation::finished, this, [this] {
        // A closing body stays visible until the animation ends and is hidden only here. The flag
        // decides, since opening ends here too.
        if (m_body) m_body->setVisible(m_expanded);
    });
    connect(m_flash, &AppAnimation::valueChanged, this, [this] {
        update();
        emit flashChanged();
    });
    connect(m_flash, &AppAnimation::finished, this, &PlanCard::onFlashStep);
    if (m_catalog) {
        connect(m_catalog, &PlanCatalogController::flashRequestChanged, this, [this](const std::optional<qint64>& id) {
            // An empty request, or one for another plan, leaves this card alone.
            if (!id || *id != m_plan.id) return;
            // After the next frame, while the card still lives.
            QPointer<PlanCard> self(this);
            FrameScheduler::instance().addPostFrameCallback([self] {
                if (self) self->startFlash();
            });
        });
    }
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* user = registry.find<UserController>())
        connect(user, &UserController::userInfoChanged, this, [this] {
            refreshHeader();
            // The user decides whether the plan can be renewed, which affects the buy button and
            // its note as well as the badges.
            if (m_body) refreshBuySection();
        });
    if (auto* wallet = registry.find<CouponWalletController>())
        connect(wallet, &CouponWalletController::walletChanged, this, &PlanCard::refreshHeader);
    registerOnScreen();
    refreshHeader();
    // A card that starts closed builds no body until setExpanded() opens it.
    if (expanded) ensureBody();
}

PlanCard::~PlanCard() {
    if (m_catalog) {
        auto& cards = m_catalog->cardContexts();
        const auto found = cards.constFind(m_plan.id);
        // Another card may have registered under the same plan id since then; its entry must stay.
        // The pointer still compares equal to this card here, because QObject's own destructor has
        // not run yet.
        if (found != cards.constEnd() && found->data() == this) cards.remove(m_plan.id);
    }
}

void PlanCard::registerOnScreen() {
    if (m_catalog) m_catalog->cardContexts().insert(m_plan.id, QPointer<QObject>(this));
}

void PlanCard::setPlan(Plan plan) {
    m_plan = std::move(plan);
    m_prices = m_plan.periodPrices();
    // Keeps the chosen period as long as the new plan still sells it, and otherwise falls back to
    // the preferred one.
    if (!priceOf(m_prices, m_selectedPeriod)) m_selectedPeriod = preferredPeriod(m_prices);
    registerOnScreen();
    refreshHeader();
    if (m_body) refreshBody();
    updateGeometry();
    update();
}

void PlanCard::setExpanded(bool expanded) {
    if (m_expanded == expanded) return;
    m_expanded = expanded;
    m_header->setExpanded(expanded);
    if (expanded) {
        // The body must exist and be visible before the animation starts, because the finished
        // handler would show it only at the end.
        ensureBody();
        m_body->show();
    }
    refreshHeader();
    m_expand->animateTo(expanded ? 1 : 0);
    update();
}

void PlanCard::setOnToggle(std::function<void()> onToggle) {
    m_onToggle = std::move(onToggle);
}

void PlanCard::setCheckoutOpener(PlanCheckoutOpener openCheckout) {
    m_openCheckout = std::move(openCheckout);
    if (m_body) refreshBuySection();
}

void PlanCard::selectPeriod(PeriodKey period) {
    // Refusing periods without a price keeps the selection on something that can be bought.
    if (!priceOf(m_prices, period) || period == m_selectedPeriod) return;
    m_selectedPeriod = period;
    if (m_body) refreshBody();
}

bool PlanCard::drawsNothing() const {
    // The second test covers a selection that has no price; heightForWidth() then gives 0 and
    // paintEvent() leaves the card blank.
    return m_prices.isEmpty() || !priceOf(m_prices, m_selectedPeriod);
}

double PlanCard::expansion() const {
    return m_expand->value();
}

double PlanCard::flashValue() const {
    return m_flash->value();
}

bool PlanCard::isFlashing() const {
    // Between legs the counter shows that more is to come; during the last leg it is already 0 and
    // only the animation tells.
    return m_flashLegsLeft > 0 || m_flash->isAnimating();
}

QColor PlanCard::borderColor() const {
    const AppPalette palette = AppPalette::of(this);
    const QColor accent = gradient().to;
    const QColor rest = m_expanded ? withOpacity(accent, 0.35) : palette.brandTint;
    const double v = flashValue();
    // A flash starts from whatever the resting colour is, which differs for open and closed cards,
    // and moves towards the full accent.
    return v > 0 ? mixColors(rest, accent, v) : rest;
}

qreal PlanCard::borderWidth() const {
    // The width does not ease like the colour: it is 1.5 for as long as the flash value is above
    // 0.
    if (flashValue() > 0) return 1.5;
    return m_expanded ? 1.2 : 0.8;
}

void PlanCard::refreshHeader() {
    m_header->setContent(m_plan, planBadges(m_plan, currentUser(), couponUsableFor(m_plan.id)),
                         planSummaryChips(m_plan, m_prices));
}

void PlanCard::ensureBody() {
    // The body is built once and then kept, also while the card is closed.
    if (m_body) return;
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(kBodyPadding, 0, kBodyPadding, kBodyPadding);
    m_bodyLayout->setSpacing(kBodyGap);
    m_stats = new PlanStatsRow(m_body);
    // Price, label and action are blanks here; refreshBody() fills them. It uses m_stats without a
    // check, so both parts have to be created before that call.
    m_buy = new PlanBuyButton(gradient(), 0, QString(), {}, false, m_body);
    refreshBody();
    // The second condition covers a body built while the card is still partly open.
    m_body->setVisible(m_expanded || m_expand->value() > 0);
    placeParts();
}

// Brings all parts of the body in line with the plan and the selected period, then fills the
// layout afresh. Optional parts are created when their content first appears and discarded when it
// goes. Needs the body, its layout, m_stats and m_buy to exist.
void PlanCard::refreshBody() {
    const QColor accent = gradient().to;
    m_stats->setCells(planStatCells(m_plan, m_selectedPeriod), accent);

    if (!m_plan.features.items.isEmpty()) {
        if (!m_features) m_features = new PlanFeatureList(m_body);
        m_features->setItems(m_plan.features.items);
    } else if (m_features) {
        discard(m_features);
    }

    if (m_plan.features.footnote) {
        if (!m_footnote) m_footnote = secondaryText(QString(), kFootnoteStyle, m_body);
        m_footnote->setText(*m_plan.features.footnote);
    } else if (m_footnote) {
        discard(m_footnote);
    }

    // With a single period there is nothing to choose, so the picker is left out.
    if (m_prices.size() >= 2) {
        // The picker receives its prices on construction, so a different price list needs a new
        // one. With the same list it stays, and only its selection moves below.
        if (!m_picker || m_picker->prices() != m_prices) {
            if (m_picker) discard(m_picker);
            QPointer<PlanCard> self(this);
            m_picker = new PlanPeriodPicker(
                m_prices, m_selectedPeriod, accent,
                [self](PeriodKey period) {
                    if (self) self->selectPeriod(period);
                },
                m_body);
        }
        m_picker->setSelected(m_selectedPeriod);
    } else if (m_picker) {
        discard(m_picker);
    }
    // Has to come before the layout is filled, because it may create or discard the note that is
    // added at the end.
    refreshBuySection();

    // The parts in their order.
    while (m_bodyLayout->count() > 0) delete m_bodyLayout->takeAt(0);
    m_bodyLayout->addWidget(m_stats);
    if (m_features) m_bodyLayout->addWidget(m_features);
    if (m_footnote) m_bodyLayout->addWidget(m_footnote);
    if (m_picker) m_bodyLayout->addWidget(m_picker);
    m_bodyLayout->addWidget(m_buy);
    if (m_note) m_bodyLayout->addWidget(m_note);
    // Children created under a parent that is already visible stay hidden until they are shown
    // explicitly.
    for (QWidget* part :
         {static_cast<QWidget*>(m_stats), static_cast<QWidget*>(m_features), static_cast<QWidget*>(m_footnote),
          static_cast<QWidget*>(m_picker), static_cast<QWidget*>(m_buy), static_cast<QWidget*>(m_note)})
        if (part) part->show();
    // Brings the layout up to date now, so that placeParts() below measures the new parts and not
    // the earlier arrangement.
    m_bodyLayout->activate();
    updateGeometry();
    placeParts();
}

void PlanCard::refreshBuySection() {
    // The buy section exists only together with the body.
    if (!m_buy) return;
    const std::optional<qint64> price = priceOf(m_prices, m_selectedPeriod);
    m_buy->setGradient(gradient());
    m_buy->setPrice(price.value_or(0), periodLabelText(m_selectedPeriod));
    // Passing the flag on each time keeps the spinner going when the card is refreshed during a
    // checkout.
    m_buy->setBusy(m_busy);
    const bool blocked = isUnrenewableOwnPlan(m_plan, currentUser());
    if (blocked || !m_openCheckout) {
        // An empty action turns the button off, both for a plan that can't be renewed and for a
        // card without a checkout.
        m_buy->setAction({});
    } else {
        QPointer<PlanCard> self(this);
        m_buy->setAction([self] {
            if (self) fireAndForget(self->buy());
        });
    }
    if (blocked && !m_note) {
        m_note = secondaryText(QString(), kNoteStyle, m_body);
        m_note->setTranslationKey(QStringLiteral("plans.renew.notRenewable"));
        m_note->setAlignment(Qt::AlignHCenter);
        // On the first fill the buy button isn't in the layout yet, and refreshBody() adds the
        // note itself. Later, a note that appears on its own is appended here, right below the
        // button.
        if (m_bodyLayout->indexOf(m_buy) >= 0) {
            m_bodyLayout->addWidget(m_note);
            m_note->show();
        }
    } else if (!blocked && m_note) {
        // Taken out of the layout by hand, since the widget itself lives on until the event loop
        // deletes it.
        m_bodyLayout->removeWidget(m_note);
        discard(m_note);
    }
}

// Runs one checkout for the current selection and holds the busy state for its whole length. It
// ends without doing anything if a checkout is already running, no opener is set or the period has
// no price.
QCoro::Task<> PlanCard::buy() {
    if (m_busy || !m_openCheckout) co_return;
    const std::optional<qint64> price = priceOf(m_prices, m_selectedPeriod);
    if (!price) co_return;
    QPointer<PlanCard> self(this);
    // Copies: the card may be gone when the checkout ends.
    const PlanCheckoutOpener open = m_openCheckout;
    const Plan plan = m_plan;
    const PeriodKey period = m_selectedPeriod;
    const QColor accent = gradient().to;
    // Set before the first suspension, so a second tap during the checkout ends at the check
    // above.
    m_busy = true;
    if (m_buy) m_buy->setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> checkout = open(plan, period, *price, accent);
        co_await checkout;
    } catch (...) {
        // The exception is kept rather than passed on at once, so that the busy state is cleared
        // after a failed checkout too.
        failure = std::current_exception();
    }
    // The card can be destroyed during the await, so from here on members are reached only through
    // the QPointer.
    if (self) {
        self->m_busy = false;
        if (self->m_buy) self->m_buy->setBusy(false);
    }
    if (failure) std::rethrow_exception(failure);
}

void PlanCard::startFlash() {
    m_flash->stop();
    // Each run has two legs, up to 1 and back to 0. A new request during a flash sets the full
    // count again.
    m_flashLegsLeft = 2 * kFlashRuns;
    onFlashStep();
}

void PlanCard::onFlashStep() {
    // The end of each leg calls this method again, so the chain ends here once the last leg is
    // done. From a count of 4 the targets are 1, 0, 1, 0.
    if (m_flashLegsLeft <= 0) return;
    // Odd legs left: back to 0; even: forward to 1.
    const bool forward = m_flashLegsLeft % 2 == 0;
    --m_flashLegsLeft;
    m_flash->animateTo(forward ? 1 : 0);
}

int PlanCard::bodyHeight(int width) const {
    // Before the first opening there is no body, so the card is as high as its header.
    if (!m_body) return 0;
    const QLayout* layout = m_body->layout();
    // Without a part whose height follows its width the layout answers -1 here.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

QSize PlanCard::sizeHint() const {
    // Before the card has a width, 360 stands in so that a height can be worked out.
    const int w = width() > 0 ? width() : 360;
    return QSize(w, heightForWidth(w));
}

int PlanCard::heightForWidth(int width) const {
    if (drawsNothing()) return 0;
    const int header = m_header->heightForWidth(width);
    // A header of 80 and a body of 300 give 80 + 150 = 230 when half open.
    return header + static_cast<int>(std::lround(bodyHeight(width) * m_expand->value()));
}

void PlanCard::placeParts() {
    const int header = m_header->heightForWidth(width());
    m_header->setGeometry(0, 0, width(), header);
    // The body always gets its full height, even while the card is lower. The card's edge cuts it
    // off, so opening uncovers the parts instead of squeezing them.
    if (m_body) m_body->setGeometry(0, header, width(), bodyHeight(width()));
}

void PlanCard::resizeEvent(QResizeEvent*) {
    placeParts();
}

bool PlanCard::event(QEvent* event) {
    // Qt sends this when a child's size needs have changed. Without a layout on the card itself,
    // nobody else would pass the change upwards or move the parts.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeParts();
    }
    return QWidget::event(event);
}

void PlanCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The statistics and the buy label hold translated texts.
        refreshHeader();
        // Goes through the whole body, as new texts can also change the heights of its parts;
        // hence the geometry update afterwards.
        if (m_body) refreshBody();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void PlanCard::paintEvent(QPaintEvent*) {
    if (drawsNothing()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = borderWidth();
    // Half the border on each side keeps the stroke within the card at all three widths.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(borderColor(), border));
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(box, kRadius, kRadius);
}

#include "moc_plan_card.cpp"
