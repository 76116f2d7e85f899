/*
 * Builds the onboarding screen: three sliding pages, a skip button above them and, below, a dot
 * indicator and a button that moves on or finishes. Drags, the wheel, keys and the next button all
 * move the pages through OnboardingPager::setPosition(), which reports a new page once the slide
 * passes halfway. OnboardingPage::setCurrentPage() answers by updating the skip button, the dots
 * and the crossfade from next to start. Skip, start and Enter on the last page call
 * completeOnboarding(). The layout is done by hand, so a new size or language has to run place()
 * again.
 */
#include "home/ui/onboarding_page.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "home/onboarding.h"
#include "home/ui/onboarding_heroes.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr AppIcon kArrowForward{0xe5c8};

struct PageRow {
    const char* titleKey;
    const char* bodyKey;
    int sideInset;
};

// The row number is the page number, and the constructor pairs row i with m_heroes[i]. In a page
// 400 wide the map gets 384 and the other pictures 352.
const PageRow kPages[OnboardingPage::kPageCount] = {
    {"onboarding.page1.title", "onboarding.page1.body", 24},
    {"onboarding.page2.title", "onboarding.page2.body", 8},
    {"onboarding.page3.title", "onboarding.page3.body", 24},
};

// One page: the picture in the upper part (9 parts of what the texts leave,
// against 1 empty part at the bottom), then the title and 10 below it the text.
class OnboardingPageView : public QWidget {
public:
    OnboardingPageView(QWidget* hero, PlainTextView* title, PlainTextView* body, int sideInset, QWidget* parent)
        : QWidget(parent), m_hero(hero), m_title(title), m_body(body), m_sideInset(sideInset) {
        for (QWidget* part : {m_hero, static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_body)})
            part->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int textWidth = std::max(0, width() - 48);
        const int titleHeight = m_title->heightForWidth(textWidth);
        const int bodyHeight = m_body->heightForWidth(textWidth);
        const int texts = titleHeight + 10 + bodyHeight;
        // The texts take what they need and the rest is shared out. On a page 600 high with a
        // title of 40 and a body of 72, the texts need 122 and leave 478: the picture gets 430 and
        // the last 48 stay empty. If the texts are higher than the page, the picture's height is
        // 0.
        const int free = std::max(0, height() - texts);
        const int picture = free * 9 / 10;
        m_hero->setGeometry(m_sideInset, 0, std::max(0, width() - 2 * m_sideInset), picture);
        m_title->setGeometry(24, picture, textWidth, titleHeight);
        m_body->setGeometry(24, picture + titleHeight + 10, textWidth, bodyHeight);
    }
    // resizeEvent() can be given nullptr because it reads only the widget's current size.
    bool event(QEvent* event) override {
        // A text that changes its height (another language) lays the page out again.
        if (event->type() == QEvent::LayoutRequest) resizeEvent(nullptr);
        return QWidget::event(event);
    }

private:
    QWidget* m_hero;
    PlainTextView* m_title;
    PlainTextView* m_body;
    int m_sideInset;
};

BoxShadow glowShadow() {
    return BoxShadow{withOpacity(AppPalette::light().brand, 0.30), QPointF(0, 4), 12, 0};
}
}  // namespace

// ---- OnboardingPager

OnboardingPager::OnboardingPager(QList<QWidget*> pages, QWidget* parent)
    : QWidget(parent),
      m_pages(std::move(pages)),
      m_animation(new AppAnimation(kPageDuration, easeOutCubicCurve(), this)) {
    setObjectName(QStringLiteral("OnboardingPager"));
    for (QWidget* page : std::as_const(m_pages)) page->setParent(this);
    connect(m_animation, &AppAnimation::valueChanged, this,
            [this](double t) { setPosition(m_from + (m_to - m_from) * t); });
    // The slide ends on the exact target, and the wheel movement gathered so far is dropped so
    // that it does not count towards the next page.
    connect(m_animation, &AppAnimation::finished, this, [this] {
        setPosition(m_to);
        m_wheel = 0;
    });
}

int OnboardingPager::page() const {
    return static_cast<int>(std::lround(m_position));
}

bool OnboardingPager::isAnimating() const {
    return m_animation->isAnimating();
}

void OnboardingPager::animateTo(int index) {
    // A target outside the pages becomes the first or last one, so callers may ask for one page
    // further at either end. There must be at least one page.
    const int target = std::clamp(index, 0, count() - 1);
    // Both ends are set before the animation is touched, as its handler reads them: at value 0 it
    // gives m_from, the position already on screen.
    m_from = m_position;
    m_to = target;
    m_animation->setValue(0);
    m_animation->animateTo(1);
}

void OnboardingPager::setPosition(double position) {
    m_position = std::clamp(position, 0.0, double(count() - 1));
    place();
    const int rounded = page();
    // A slide brings many positions but one signal for each page it reaches. The pages are placed
    // and m_page is stored first, so listeners find the new state.
    if (rounded == m_page) return;
    m_page = rounded;
    emit pageChanged(rounded);
}

void OnboardingPager::place() {
    const int w = width();
    for (int i = 0; i < count(); ++i) {
        // At a width of 400 and position 0.25, page 0 lies at -100, page 1 at 300 and page 2 at
        // 700, out of sight.
        const int x = static_cast<int>(std::lround((i - m_position) * w));
        m_pages[i]->setGeometry(x, 0, w, height());
        // Pages out of sight neither paint nor take input.
        m_pages[i]->setVisible(x > -w && x < w);
    }
}

void OnboardingPager::resizeEvent(QResizeEvent*) {
    place();
}

void OnboardingPager::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Stopping a running slide lets the drag take over from where the pages are.
    m_animation->stop();
    m_dragging = true;
    m_dragStartX = event->position().x();
    m_dragStartPosition = m_position;
    event->accept();
}

void OnboardingPager::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || width() <= 0) return QWidget::mouseMoveEvent(event);
    // Dragging left raises the position: 100 of 400 pixels is a quarter of a page. The check above
    // also keeps the width from being 0 here.
    setPosition(m_dragStartPosition - (event->position().x() - m_dragStartX) / width());
    event->accept();
}

void OnboardingPager::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    const double moved = m_position - m_dragStartPosition;
    const int start = static_cast<int>(std::lround(m_dragStartPosition));
    int target = page();
    // A drag of more than a fifth of the width turns the page: from page 0, 0.25 rounds to 0 but
    // still goes to page 1, while 0.1 slides back. max and min leave a longer drag alone, so 1.6
    // lands on page 2.
    if (moved > 0.2) target = std::max(target, start + 1);
    if (moved < -0.2) target = std::min(target, start - 1);
    animateTo(target);
    event->accept();
}

void OnboardingPager::wheelEvent(QWheelEvent* event) {
    event->accept();
    // One page per gesture: what comes while the pages move is the same swipe.
    if (isAnimating()) return;
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    const bool horizontal = std::abs(angle.x()) > std::abs(angle.y()) || std::abs(pixels.x()) > std::abs(pixels.y());
    int delta = horizontal ? angle.x() : angle.y();
    // Pixel steps count only when the angle on the chosen axis is 0. Small steps add up in m_wheel
    // until they reach kWheelStep.
    if (delta == 0) delta = horizontal ? pixels.x() : pixels.y();
    m_wheel += delta;
    if (std::abs(m_wheel) < kWheelStep) return;
    const int direction = m_wheel < 0 ? 1 : -1;
    m_wheel = 0;
    animateTo(page() + direction);
}

// ---- OnboardingIndicator

OnboardingIndicator::OnboardingIndicator(int count, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OnboardingIndicator"));
    for (int i = 0; i < count; ++i) {
        auto* dot = new AppAnimation(kDuration, easeOutCubicCurve(), this);
        dot->setValue(i == 0 ? 1 : 0);
        connect(dot, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_dots.append(dot);
    }
}

void OnboardingIndicator::setCurrent(int index) {
    if (index == m_current) return;
    m_current = index;
    // Every dot is sent to its end value, so a quick second switch leaves none half grown.
    for (int i = 0; i < m_dots.size(); ++i) m_dots[i]->animateTo(i == index ? 1 : 0);
}

qreal OnboardingIndicator::dotWidth(int index) const {
    return 8 + 16 * m_dots[index]->value();
}

QColor OnboardingIndicator::dotColor(int index) const {
    const AppPalette palette = AppPalette::of(this);
    return mixColors(withOpacity(palette.textSecondary, 0.25), palette.brand, m_dots[index]->value());
}

QSize OnboardingIndicator::sizeHint() const {
    // One long dot, the others short, and a gap of 8 for each dot, half on either side: 24 + 16 +
    // 24 = 64 for three.
    return QSize(24 + 8 * int(m_dots.size() - 1) + 8 * int(m_dots.size()), 8);
}

void OnboardingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    qreal x = 0;
    const qreal y = (height() - 8) / 2.0;
    for (int i = 0; i < m_dots.size(); ++i) {
        const qreal w = dotWidth(i);
        painter.setBrush(dotColor(i));
        painter.drawRoundedRect(QRectF(x + 4, y, w, 8), 4, 4);
        x += w + 8;
    }
}

// ---- OnboardingActionButton

OnboardingActionButton::OnboardingActionButton(Kind kind, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_kind(kind) {
    setObjectName(kind == Kind::next ? QStringLiteral("next") : QStringLiteral("start"));
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
    AppIcons::ensureLoaded();
}

QString OnboardingActionButton::label() const {
    return m_kind == Kind::start ? appText(QStringLiteral("onboarding.start")) : QString();
}

void OnboardingActionButton::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    // The next and start buttons share a place and their opacities add up to 1, so at most one of
    // them takes clicks and focus; at exactly 0.5 neither does.
    setAttribute(Qt::WA_TransparentForMouseEvents, opacity <= 0.5);
    setFocusPolicy(opacity > 0.5 ? Qt::StrongFocus : Qt::NoFocus);
    refreshTapState();
    update();
}

QSize OnboardingActionButton::sizeHint() const {
    int width = kHeight;
    if (m_kind == Kind::start) {
        PlainTextLayout text(label(), TextStyle{15, 600, 1.2, Qt::white});
        text.setWrap(false);
        // Padding, text, gap, arrow and padding: a text 50 wide gives 124. The glow margin comes
        // on top, as a widget cannot paint its shadow outside its own bounds.
        width = static_cast<int>(std::ceil(24 + text.naturalWidth() + 6 + 20 + 24));
    }
    return QSize(width + 2 * kGlowMargin, kHeight + 2 * kGlowMargin);
}

QRectF OnboardingActionButton::shapeRect() const {
    return QRectF(rect()).adjusted(kGlowMargin, kGlowMargin, -kGlowMargin, -kGlowMargin);
}

QPainterPath OnboardingActionButton::tapShape() const {
    QPainterPath path;
    const QRectF box = shapeRect();
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    return path;
}

void OnboardingActionButton::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box = shapeRect();
    const qreal radius = box.height() / 2;
    paintBoxShadow(painter, box, CornerRadii::all(radius), glowShadow());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(box));
    painter.drawRoundedRect(box, radius, radius);
    // The ink goes over the fill but under the arrow and the text, so it does not cover them.
    paintInk(painter, Qt::white);
    if (m_kind == Kind::next) {
        AppIcons::paint(painter, box, kArrowForward, 22, Qt::white);
        return;
    }
    PlainTextLayout text(label(), TextStyle{15, 600, 1.2, Qt::white});
    text.setWrap(false);
    const QSizeF size = text.layout(box.width());
    const qreal contentWidth = size.width() + 6 + 20;
    // Text, gap and arrow are centred as one group: a text 50 wide makes it 76, so it starts 38
    // left of the centre.
    const qreal left = box.center().x() - contentWidth / 2;
    text.paint(painter, QPointF(left, box.center().y() - size.height() / 2));
    AppIcons::paint(painter, QRectF(left + size.width() + 6, box.top(), 20, box.height()), kArrowForward, 20,
                    Qt::white);
}

void OnboardingActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) updateGeometry();
    TappableWidget::changeEvent(event);
}

// ---- OnboardingPage

OnboardingPage::OnboardingPage(QWidget* parent)
    : QWidget(parent),
      m_heroPulse(new AppAnimation(kPulseDuration, QEasingCurve(QEasingCurve::Linear), this)),
      m_switch(new AppAnimation(kSwitchDuration, QEasingCurve(QEasingCurve::Linear), this)) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("OnboardingPage"));
    // The page holds the focus for the arrow keys and Enter, but Tab goes
    // through its buttons only: the page itself shows no ring.
    setFocusPolicy(Qt::ClickFocus);
    m_heroPulse->setFrameInterval(AppAnimation::kPulseFrameInterval);
    m_heroPulse->repeat(true);

    // These have no parent yet: each OnboardingPageView takes over its hero and texts, and the
    // pager takes over the views. The order fixes the page numbers. The first hero only borrows
    // m_heroPulse, which belongs to this page.
    m_heroes = {new OnboardingStartHero(m_heroPulse), new WorldMapBackdrop(), new QuickLinksOrbitHero()};
    QList<QWidget*> pages;
    for (int i = 0; i < kPageCount; ++i) {
        m_titles[i] = new PlainTextView();
        m_titles[i]->setStyle(TextStyle{28, 700, 1.25, {}});
        m_titles[i]->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
        m_titles[i]->setAlignment(Qt::AlignHCenter);
        m_titles[i]->setTranslationKey(QString::fromLatin1(kPages[i].titleKey));
        m_bodies[i] = new PlainTextView();
        m_bodies[i]->setStyle(TextStyle{15, 500, 1.6, {}});
        m_bodies[i]->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_bodies[i]->setAlignment(Qt::AlignHCenter);
        m_bodies[i]->setTranslationKey(QString::fromLatin1(kPages[i].bodyKey));
        pages.append(new OnboardingPageView(m_heroes[i], m_titles[i], m_bodies[i], kPages[i].sideInset, nullptr));
    }
    m_pager = new OnboardingPager(pages, this);
    // The signal comes at the halfway point, so the controls change while the pages still move.
    connect(m_pager, &OnboardingPager::pageChanged, this, &OnboardingPage::setCurrentPage);

    m_skip = new LinkButton(
        QString(), [] { completeOnboarding(); }, this);
    m_skip->setObjectName(QStringLiteral("skip"));
    m_skip->setLabelKey(QStringLiteral("onboarding.skip"));
    m_skip->setMuted(true);
    m_skip->setPadding(QMargins(12, 8, 12, 8));

    m_indicator = new OnboardingIndicator(kPageCount, this);
    m_next = new OnboardingActionButton(
        OnboardingActionButton::Kind::next, [this] { nextPage(); }, this);
    m_start = new OnboardingActionButton(
        OnboardingActionButton::Kind::start, [] { completeOnboarding(); }, this);
    connect(m_switch, &AppAnimation::valueChanged, this, &OnboardingPage::applySwitch);
    applySwitch(0);
    m_start->setOpacity(0);
}

void OnboardingPage::nextPage() {
    // Counts from the nearest page: pressed at position 0.3 it aims at page 1 again, at 0.6
    // already at page 2.
    m_pager->animateTo(m_pager->page() + 1);
}

void OnboardingPage::setCurrentPage(int page) {
    if (page == m_currentPage) return;
    m_currentPage = page;
    const bool last = page == kPageCount - 1;
    m_skip->setVisible(!last);
    m_indicator->setCurrent(page);
    m_switch->animateTo(last ? 1 : 0);
    // The focus follows the bottom bar's button: the one fading out keeps none.
    OnboardingActionButton* shown = last ? m_start : m_next;
    OnboardingActionButton* fading = last ? m_next : m_start;
    // The focus moves only if the fading button had it, so a focus held by the page itself stays
    // there.
    if (fading->hasFocus()) shown->setFocus(Qt::OtherFocusReason);
    emit currentPageChanged(page);
}

void OnboardingPage::applySwitch(double value) {
    m_next->setOpacity(1 - value);
    m_start->setOpacity(value);
}

void OnboardingPage::place() {
    // The skip button's row is 40 high on every page, so the pages never move.
    constexpr int kTopRow = 40;
    const QSize skip = m_skip->sizeHint();
    m_skip->setGeometry(width() - 16 - skip.width(), 12 + (kTopRow - skip.height()) / 2, skip.width(), skip.height());
    constexpr int kBar = OnboardingActionButton::kHeight;
    const int barTop = height() - 48 - kBar;
    const int pagerTop = 12 + kTopRow;
    m_pager->setGeometry(0, pagerTop, width(), std::max(0, barTop - 16 - pagerTop));
    const QSize dots = m_indicator->sizeHint();
    // The indicator's painting leaves 4 before the first dot, so the widget starts 4 further left
    // to put that dot's edge at 32.
    m_indicator->setGeometry(32 - 4, barTop + (kBar - dots.height()) / 2, dots.width(), dots.height());
    const int margin = OnboardingActionButton::kGlowMargin;
    for (OnboardingActionButton* button : {m_next, m_start}) {
        const QSize hint = button->sizeHint();
        // The hint includes the glow margin on both sides. Taking it off again puts the visible
        // shape's right edge 32 from the page's edge and its top at barTop.
        button->setGeometry(width() - 32 - hint.width() + margin, barTop - margin, hint.width(), hint.height());
    }
    // The two buttons overlap, with start on top. While start is at an opacity of 0.5 or less, it
    // lets mouse events through to next beneath it.
    m_next->raise();
    m_start->raise();
}

void OnboardingPage::resizeEvent(QResizeEvent*) {
    place();
}

void OnboardingPage::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

void OnboardingPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right) {
        // The key is used up on the last page too, so it does not travel on to a parent widget.
        if (m_pager->page() < kPageCount - 1) nextPage();
        return;
    }
    if (event->key() == Qt::Key_Left) {
        if (m_pager->page() > 0) m_pager->animateTo(m_pager->page() - 1);
        return;
    }
    // Enter is the bottom bar's button: next, and start on the last page.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // Auto-repeat is left out above, so a held key does not run through the pages and finish
        // the onboarding.
        if (m_currentPage == kPageCount - 1)
            completeOnboarding();
        else
            nextPage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without the focus the page would get no key events until a click.
    setFocus(Qt::OtherFocusReason);
}

void OnboardingPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The start button's width and the skip button's follow the language.
    if (event->type() == QEvent::LanguageChange) place();
}
