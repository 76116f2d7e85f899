/*
 * Places a fixed-height header and a body below it by hand, without a QLayout. Setters, resizing,
 * showing and size or visibility changes of header children all lead to layoutChildren(), which
 * works out every position afresh from the current state. The back button and the Escape key share
 * goBack(), which pops a page through the application's navigator.
 */
#include "connection/ui/settings_page_scaffold.h"

#include "connection/ui/settings_icons.h"
#include "core/app_navigator.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/plain_text_view.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
const TextStyle kPageTitleStyle{18, 700, 1.3, {}};
}  // namespace

SettingsPageScaffold::SettingsPageScaffold(QWidget* body, QWidget* parent)
    : QWidget(parent),
      m_back(new IconBadgeButton(SettingsIcons::arrowBack, &SettingsPageScaffold::goBack, {}, this)),
      m_title(new PlainTextView(this)),
      m_body(body) {
    BackgroundSurface::install(this);
    m_title->setStyle(kPageTitleStyle);
    m_title->setMaxLines(1);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_body->setParent(this);
    // Back keys reach the page; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
}

void SettingsPageScaffold::setTitleKey(const QString& key) {
    m_title->setTranslationKey(key);
    layoutChildren();
}

QString SettingsPageScaffold::title() const {
    return m_title->text();
}

// The text title is only hidden, so title() still answers its text.
void SettingsPageScaffold::setTitleWidget(QWidget* title) {
    title->setParent(this);
    m_titleWidget = title;
    m_title->hide();
    layoutChildren();
}

void SettingsPageScaffold::addAction(QWidget* action) {
    action->setParent(this);
    // Lets eventFilter() see the action being shown or hidden, which changes the room left for the
    // title.
    action->installEventFilter(this);
    m_actions.append(action);
    layoutChildren();
}

// With no QLayout installed, Qt posts LayoutRequest here when a child calls updateGeometry(), so
// the page has to respond itself.
bool SettingsPageScaffold::event(QEvent* event) {
    // A header child's size changed (a title widget that gained a line).
    if (event->type() == QEvent::LayoutRequest) layoutChildren();
    return QWidget::event(event);
}

// Watches the ToParent events because they follow an action's own hidden flag, the one
// layoutChildren() tests. The event is not consumed, so the action still receives it.
bool SettingsPageScaffold::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        m_actions.contains(static_cast<QWidget*>(watched)))
        layoutChildren();
    return QWidget::eventFilter(watched, event);
}

void SettingsPageScaffold::goBack() {
    AppNavigator* navigator = AppNavigator::instance();
    if (navigator && navigator->canPop()) navigator->pop();
}

void SettingsPageScaffold::showEvent(QShowEvent*) {
    AppNavigator* navigator = AppNavigator::instance();
    // Decided at each show and before the layout, since the header's left edge depends on whether
    // the button is hidden.
    m_back->setVisible(navigator && navigator->canPop());
    layoutChildren();
}

void SettingsPageScaffold::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void SettingsPageScaffold::setContentColumn(int maxWidth, int horizontalPadding) {
    m_columnWidth = maxWidth;
    m_columnPadding = horizontalPadding;
    layoutChildren();
}

// Narrows the header from both ends and gives the title what remains. For example, at width 400
// with no column, a hidden back button and one action 40 wide, left is 16 and the action spans 352
// to 392. Then right is 348, titleWidth is 328, and the title spans 20 to 344.
void SettingsPageScaffold::layoutChildren() {
    const int inset = m_columnWidth > 0 ? CenteredMaxWidth::centringInset(width(), m_columnWidth, m_columnPadding) : 0;
    int left = kSidePadding + inset;
    const int buttonTop = (kHeaderHeight - m_back->sizeHint().height()) / 2;
    // isHidden() reads the button's own flag; isVisible() would also be false while the page
    // itself is not on screen.
    if (!m_back->isHidden()) {
        m_back->setGeometry(QRect(QPoint(left, buttonTop), m_back->sizeHint()));
        left += m_back->sizeHint().width() + kActionGap;
    } else {
        left = 16 + inset;
    }
    int right = width() - kSidePadding - inset;
    // Runs backwards because places are handed out from the right edge inwards, which leaves the
    // last added action outermost.
    for (auto it = m_actions.crbegin(); it != m_actions.crend(); ++it) {
        if ((*it)->isHidden()) continue;
        const QSize size = (*it)->sizeHint();
        right -= size.width();
        (*it)->setGeometry(right, (kHeaderHeight - size.height()) / 2, size.width(), size.height());
        right -= kActionGap;
    }
    const int titleWidth = std::max(1, right - left - kActionGap);
    const int titleHeight = m_title->heightForWidth(titleWidth);
    m_title->setGeometry(left + 4, (kHeaderHeight - titleHeight) / 2, titleWidth - 4, titleHeight);
    if (m_titleWidget) {
        const int height =
            std::min(kHeaderHeight, m_titleWidget->hasHeightForWidth() ? m_titleWidget->heightForWidth(titleWidth - 4)
                                                                       : m_titleWidget->sizeHint().height());
        m_titleWidget->setGeometry(left + 4, (kHeaderHeight - height) / 2, titleWidth - 4, height);
    }
    m_body->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

void SettingsPageScaffold::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        goBack();
        // Accepted even when there was nothing to pop, so Escape does not travel on to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPageScaffold::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_settings_page_scaffold.cpp"
