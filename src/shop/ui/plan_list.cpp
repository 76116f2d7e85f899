/*
 * Shows one list's plans as a column of cards, skeleton blocks or an empty state, and cross-fades
 * when the list key or current plan changes. setContent stores the new inputs, takes a picture of
 * the old column if needed, and hands the plans to rebuild, which matches cards by plan id. The
 * open card is not stored here: it is read from the catalogue under the list key, so toggle writes
 * there and then syncs the cards. contentHeight and placeChildren walk the cards with the same
 * gaps and skips, and must stay in step or the reported height will not fit the layout.
 */
#include "shop/ui/plan_list.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/frame_scheduler.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/skeleton_block.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/transition_effect.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plans_view.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/scroll_into_view.h"

#include <QEvent>
#include <QPainter>

namespace {
// Curves.easeInCubic: the old column's fade.
QEasingCurve easeInCubicCurve() {
    return cubicCurve(0.55, 0.055, 0.675, 0.19);
}
}  // namespace

// The old column, a still picture that fades out over the new one.
class PlanList::Ghost final : public QWidget {
public:
    Ghost(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture)) {
        // The picture is raised above the live column, so without this it would swallow clicks
        // meant for the new cards during the fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity) {
        m_opacity = opacity;
        update();
    }
    // The size in logical pixels, the unit heightForWidth works in: a picture 600 pixels high
    // grabbed at a device ratio of 2 counts as 300.
    QSize pictureSize() const { return m_picture.deviceIndependentSize().toSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

PlanList::PlanList(PlanCatalogController& catalog, PlanCheckoutOpener openCheckout, QWidget* parent)
    : QWidget(parent),
      m_catalog(&catalog),
      m_openCheckout(std::move(openCheckout)),
      m_column(new QWidget(this)),
      m_switch(new AppAnimation(kSwitchDuration, {}, this)) {
    setObjectName(QStringLiteral("PlanList"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The animation rests at 1, the state in which the new column is fully shown, until
    // startSwitch sets it back to 0.
    m_switch->setValue(1);
    // A card that changes its height asks its parent, the column, again.
    m_column->installEventFilter(this);
    // One value drives both fades: the picture leaves slowly at first while the new column comes
    // in quickly, so the two are not both faint halfway.
    connect(m_switch, &AppAnimation::valueChanged, this, [this](double t) {
        if (m_ghost) m_ghost->setOpacity(1 - easeInCubicCurve().valueForProgress(t));
        if (m_fadeIn) m_fadeIn->setOpacity(easeOutCubicCurve().valueForProgress(t));
    });
    connect(m_switch, &AppAnimation::finished, this, [this] {
        if (m_ghost) {
            m_ghost->hide();
            m_ghost->deleteLater();
            m_ghost = nullptr;
        }
        if (m_fadeIn) {
            // Removing the effect from the widget also deletes it, so the pointer must be cleared
            // with it.
            m_column->setGraphicsEffect(nullptr);
            m_fadeIn = nullptr;
        }
        // heightForWidth counted the picture while it existed; asking again lets the list take the
        // height of the new column alone.
        updateGeometry();
        placeChildren();
    });
}

// The value whose change means a switch: key "a" with current plan 7 gives "a#7", and without a
// current plan "a#null".
QString PlanList::identity() const {
    return m_listKey + u'#' + (m_currentPlanId ? QString::number(*m_currentPlanId) : QStringLiteral("null"));
}

void PlanList::setContent(PageState status, PlanKind kind, QList<Plan> plans, QString listKey,
                          std::optional<qint64> currentPlanId) {
    // Read before the members below are overwritten, since identity() is built from them. The
    // first content has nothing to fade from and so does not count as a switch.
    const QString before = identity();
    const bool hadContent = m_hasContent;
    const std::optional<qint64> previousCurrent = m_currentPlanId;
    m_status = status;
    m_kind = kind;
    m_listKey = std::move(listKey);
    m_currentPlanId = currentPlanId;
    m_hasContent = true;
    const bool switched = hadContent && identity() != before;
    if (switched) {
        // The picture has to be taken while the old cards are still in the column. Clearing them
        // afterwards makes rebuild create new cards even for plan ids that both lists share.
        startSwitch();
        clearContent();
    }
    rebuild(plans);
    // Runs after rebuild, because m_cards must already hold the new list. The first content is not
    // followed, nor is an unchanged current plan or one this list does not contain.
    if (hadContent && currentPlanId && currentPlanId != previousCurrent && m_cards.contains(*currentPlanId))
        followCurrentPlan(*currentPlanId);
}

void PlanList::clearContent() {
    // deleteLater keeps a card alive until control is back in the event loop, so it is hidden
    // first to leave the screen at once.
    for (PlanCard* card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_order.clear();
}

// Skeletons and the empty state are thrown away and made anew on each call, while cards are reused
// where their plan id is still listed, which keeps their widget state.
void PlanList::rebuild(const QList<Plan>& plans) {
    for (SkeletonBlock* block : std::as_const(m_skeletons)) {
        block->hide();
        block->deleteLater();
    }
    m_skeletons.clear();
    if (m_empty) {
        m_empty->hide();
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    if (plans.isEmpty()) {
        clearContent();
        // The status matters just for an empty list: plans already listed stay visible during a
        // reload. Any status other than loading, idle included, leads to the empty state.
        if (m_status == PageState::loading) {
            for (int i = 0; i < kSkeletonCount; ++i) {
                auto* block = new SkeletonBlock(std::nullopt, kSkeletonHeight, kSkeletonRadius, m_column);
                block->show();
                m_skeletons.append(block);
            }
        } else {
            const AppIcon icon = m_kind == PlanKind::pack ? PlansIcons::localShipping : AppIcons::workspacePremium;
            m_empty = new IllustratedEmptyState(icon, appText(QStringLiteral("plans.empty")), std::nullopt, nullptr,
                                                m_column);
            m_empty->show();
        }
    } else {
        QList<qint64> order;
        QHash<qint64, PlanCard*> kept;
        const qint64 expanded = expandedId();
        for (const Plan& plan : plans) {
            const qint64 id = plan.id;
            // The first plan with an id wins, so ids 3, 5, 3 give the order 3, 5. Without this the
            // second 3 would get a new card that replaces the first in the map, leaving the first
            // in the column with no owner to place it.
            if (kept.contains(id)) continue;
            order.append(id);
            // Taking the card out of m_cards leaves behind just those whose plans are gone. With
            // cards 1, 2, 3 and plans 2, 4, card 2 is kept, 4 is made, and clearContent below
            // removes 1 and 3.
            PlanCard* card = m_cards.take(id);
            // Captures the id and not the plan, so the callback a reused card was built with stays
            // valid after setPlan.
            const auto onToggle = [this, id] { toggle(id); };
            if (card) {
                if (!(card->plan() == plan)) card->setPlan(plan);
                card->setExpanded(id == expanded);
            } else {
                card = new PlanCard(plan, id == expanded, onToggle, m_openCheckout, m_catalog, m_column);
                // The glow lies outside the card and is painted by this list, so a flash step has
                // to repaint the list too.
                connect(card, &PlanCard::flashChanged, this, qOverload<>(&QWidget::update));
                // Sized before it shows, so Qt does not size it from its hint first.
                card->resize(m_column->width(), 0);
                card->show();
            }
            kept.insert(id, card);
        }
        // Plans that left the list take their cards with them.
        clearContent();
        m_cards = std::move(kept);
        m_order = std::move(order);
    }
    updateGeometry();
    placeChildren();
    update();
}

QList<PlanCard*> PlanList::cards() const {
    QList<PlanCard*> cards;
    for (qint64 id : m_order) cards.append(m_cards.value(id));
    return cards;
}

PlanCard* PlanList::cardFor(qint64 planId) const {
    return m_cards.value(planId, nullptr);
}

// Gives -1 when the catalogue has been destroyed or holds no entry for this key.
qint64 PlanList::expandedId() const {
    return m_catalog ? m_catalog->selectedByTab().value(m_listKey, -1) : -1;
}

void PlanList::syncExpanded() {
    const qint64 expanded = expandedId();
    for (PlanCard* card : std::as_const(m_cards)) card->setExpanded(card->plan().id == expanded);
}

// With card 5 open, a tap on 5 stores -1 and closes it, and a tap on 7 stores 7, which opens 7 and
// closes 5 in the sync.
void PlanList::toggle(qint64 planId) {
    if (!m_catalog) return;
    m_catalog->selectedByTab()[m_listKey] = expandedId() == planId ? -1 : planId;
    syncExpanded();
}

bool PlanList::isSwitching() const {
    return m_switch->isAnimating();
}

double PlanList::switchValue() const {
    return m_switch->value();
}

// Can be called while a fade is running: the picture and effect in place are then kept and the
// fade starts over from 0. A hidden list or an empty column gets no picture, and just the new
// column fades in.
void PlanList::startSwitch() {
    if (!m_ghost && m_column->height() > 0 && isVisible()) {
        m_ghost = new Ghost(m_column->grab(), this);
        m_ghost->setGeometry(m_column->geometry().topLeft().x(), m_column->geometry().top(), m_column->width(),
                             m_column->height());
        m_ghost->show();
        m_ghost->raise();
    }
    if (!m_fadeIn) {
        m_fadeIn = new TransitionEffect(m_column);
        m_column->setGraphicsEffect(m_fadeIn);
    }
    m_fadeIn->setOpacity(0);
    if (m_ghost) m_ghost->setOpacity(1);
    m_switch->setValue(0);
    m_switch->animateTo(1);
}

void PlanList::followCurrentPlan(qint64 planId) {
    // The list may be destroyed before the frame callback runs, hence the guarded pointer.
    QPointer<PlanList> self(this);
    FrameScheduler::instance().addPostFrameCallback([self, planId] {
        if (self) fireAndForget(follow(self, planId));
    });
}

// Static, with the list as a guarded pointer, because the coroutine can outlive the list. After
// the waits the list and its catalogue are checked again, and the card pointer is not used any
// more.
QCoro::Task<> PlanList::follow(QPointer<PlanList> list, qint64 planId) {
    if (!list || !list->m_catalog) co_return;
    // Only while the card is on screen.
    QPointer<QObject> onScreen = list->m_catalog->cardContexts().value(planId);
    auto* card = qobject_cast<PlanCard*>(onScreen.data());
    if (!card) co_return;
    QCoro::Task<> scrolling = scrollIntoView(card, kFollowAlignment, kFollowScroll);
    co_await scrolling;
    QCoro::Task<> pausing = TimerService::instance().sleepFor(kFollowPause);
    co_await pausing;
    if (list && list->m_catalog) requestPlanFlash(*list->m_catalog, planId);
}

// Height without the glow margins, though the width passed in includes them: 400 leaves 372 for
// the cards. Three skeletons take 3 × 280 + 2 × 20 = 880. Cards of 100 and 150 with one that draws
// nothing between them take 100 + 12 + 150 = 262.
int PlanList::contentHeight(int width) const {
    const int inner = std::max(0, width - 2 * kGlowMargin);
    if (!m_skeletons.isEmpty()) return kSkeletonCount * kSkeletonHeight + (kSkeletonCount - 1) * kSkeletonGap;
    if (m_empty) return m_empty->heightForWidth(inner);
    int height = 0;
    bool first = true;
    for (qint64 id : m_order) {
        const PlanCard* card = m_cards.value(id);
        if (!card || card->drawsNothing()) continue;
        if (!first) height += kCardGap;
        height += card->heightForWidth(inner);
        first = false;
    }
    return height;
}

int PlanList::heightForWidth(int width) const {
    int height = contentHeight(width);
    // Keeps room for the taller of the two columns during a fade, so the old picture is not cut
    // off: 600 against 262 gives 600 + 28 = 628, and 290 once the picture is gone.
    if (m_ghost) height = std::max(height, m_ghost->pictureSize().height());
    return height + 2 * kGlowMargin;
}

QSize PlanList::sizeHint() const {
    // At its own width: the cards measure each width they are asked.
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

QSize PlanList::minimumSizeHint() const {
    return QSize(2 * kGlowMargin, 0);
}

// Cards are placed in the column's coordinates, which start at the glow margin of the list.
void PlanList::placeChildren() {
    const int inner = std::max(0, width() - 2 * kGlowMargin);
    const int height = contentHeight(width());
    m_column->setGeometry(kGlowMargin, kGlowMargin, inner, height);
    int y = 0;
    if (!m_skeletons.isEmpty()) {
        for (SkeletonBlock* block : std::as_const(m_skeletons)) {
            block->setGeometry(0, y, inner, kSkeletonHeight);
            y += kSkeletonHeight + kSkeletonGap;
        }
        return;
    }
    if (m_empty) {
        m_empty->setGeometry(0, 0, inner, height);
        return;
    }
    bool first = true;
    for (qint64 id : m_order) {
        PlanCard* card = m_cards.value(id);
        if (!card) continue;
        // Such a card gets no height and no gap of its own. With heights 100, nothing and 150 the
        // cards start at 0, 100 and 112.
        if (card->drawsNothing()) {
            card->setGeometry(0, y, inner, 0);
            continue;
        }
        if (!first) y += kCardGap;
        const int h = card->heightForWidth(inner);
        card->setGeometry(0, y, inner, h);
        y += h;
        first = false;
    }
}

void PlanList::resizeEvent(QResizeEvent*) {
    placeChildren();
}

bool PlanList::eventFilter(QObject* watched, QEvent* event) {
    // The column has no layout to handle this request, so the list passes the new height to its
    // own parent, moves the cards below the changed one and repaints the glow.
    if (watched == m_column && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeChildren();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void PlanList::changeEvent(QEvent* event) {
    // The empty state's text is made in the language of the moment.
    if (event->type() == QEvent::LanguageChange && m_empty) rebuild({});
    QWidget::changeEvent(event);
}

// A parent paints before its children, so the cards cover the middle of the glow and just the rim
// shows.
void PlanList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (PlanCard* card : std::as_const(m_cards)) {
        const double v = card->flashValue();
        if (v <= 0 || card->drawsNothing()) continue;
        // Card geometry is relative to the column and must be shifted into the list's coordinates.
        const QRectF box = QRectF(card->geometry()).translated(m_column->pos());
        // The glow grows with the flash value: 0.5 gives opacity 0.15, blur 6 and spread 1. At 1
        // blur and spread add up to 14, exactly kGlowMargin.
        const BoxShadow glow{withOpacity(card->gradient().to, 0.3 * v), QPointF(0, 0), 12 * v, 2 * v};
        paintBoxShadow(painter, box, CornerRadii::all(PlanCard::kRadius), glow);
    }
}

#include "moc_plan_list.cpp"
