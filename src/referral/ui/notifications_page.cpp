/*
 * Shows the notification centre as one scrolling column that holds a loading placeholder, an empty
 * view, or a mark-all-read chip above a card of notice rows. The notices service owns the data and
 * the page follows its signals. A changed list or loading state queues one rebuild, while changed
 * read marks go through followReadMarks, which updates the rows in place. A tapped row shows its
 * dialog first and asks the service to mark the notice read afterwards.
 */
#include "referral/ui/notifications_page.h"

#include "connection/ui/settings_page_scaffold.h"
#include "connection/ui/settings_rows.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/text_style.h"
#include "referral/notices_service.h"
#include "referral/ui/notice_detail_dialog.h"
#include "referral/ui/notice_icons.h"
#include "referral/ui/notice_list_item.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
const TextStyle kNoticeChipStyle{13, 500, 1.3, {}};
constexpr qreal kChipIcon = 18;
constexpr qreal kChipPaddingX = 10;
constexpr qreal kChipGap = 4;
constexpr double kDisabledOpacity = 0.5;
constexpr int kHeaderGap = 8;

QString chipText() {
    return appText(QStringLiteral("notice.markAllRead"));
}
}  // namespace

// --- MarkAllReadChip -------------------------------------------------------------

MarkAllReadChip::MarkAllReadChip(std::function<void()> onTap, QWidget* parent) : TappableWidget(parent) {
    setObjectName(QStringLiteral("MarkAllReadChip"));
    setOnTap(std::move(onTap));
}

void MarkAllReadChip::setChipEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    refreshTapState();
    update();
}

QColor MarkAllReadChip::contentColor() const {
    const AppPalette palette = AppPalette::of(this);
    return m_enabled ? palette.brand : withOpacity(palette.textSecondary, kDisabledOpacity);
}

QSize MarkAllReadChip::sizeHint() const {
    const QFontMetricsF metrics(kNoticeChipStyle.font());
    // The fixed parts take 2 * 10 + 18 + 4 = 42, and the text's advance is added to them. Rounding
    // up keeps a fractional width from cutting the last letter.
    const qreal width = 2 * kChipPaddingX + kChipIcon + kChipGap + metrics.horizontalAdvance(chipText());
    return QSize(static_cast<int>(std::ceil(width)), kHeight);
}

// A radius of half the height gives the chip fully round ends.
QPainterPath MarkAllReadChip::tapShape() const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
    return shape;
}

void MarkAllReadChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = contentColor();
    paintInk(painter, AppPalette::of(this).brand);
    const QRectF icon(kChipPaddingX, (height() - kChipIcon) / 2, kChipIcon, kChipIcon);
    AppIcons::paint(painter, icon, NoticeIcons::doneAll, kChipIcon, color);
    painter.setFont(kNoticeChipStyle.font());
    painter.setPen(color);
    // The text starts at 10 + 18 + 4 = 32, and its box runs to the chip's right edge, past the
    // padding, which leaves slack for small differences in measured width.
    drawCachedText(painter, QRectF(icon.right() + kChipGap, 0, width() - icon.right() - kChipGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, chipText());
}

// The label is looked up on each paint and measurement, so a new language needs only a new size
// and a repaint.
void MarkAllReadChip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

// --- NotificationsPage -----------------------------------------------------------

NotificationsPage::NotificationsPage(NoticesService& service, QWidget* parent) : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("NotificationsPage"));
    m_scroll = new AppScrollArea;
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 8, 0, 24);
    m_column->setSpacing(0);
    m_scroll->setWidget(m_content);

    // The callback captures the service rather than the page, so a refresh does not depend on the
    // page being alive.
    NoticesService* notices = &m_service;
    m_refresh = new CooldownRefreshView(m_scroll, [notices] { return notices->refresh(); });
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxContentWidth);
    m_scaffold->setTitleKey(QStringLiteral("home.entries.notifications"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    connect(&m_service, &NoticesService::noticesChanged, this, [this] { scheduleRebuild(); });
    connect(&m_service, &NoticesService::loadingChanged, this, [this] { scheduleRebuild(); });
    connect(&m_service, &NoticesService::readMapChanged, this, [this] { followReadMarks(); });
    // Started before the first rebuild, so a refresh that reports loading at once is shown as the
    // placeholder and not as an empty list.
    if (!m_service.loaded()) fireAndForget(m_service.refresh());
    rebuild();
}

// Hands over to a static coroutine that holds only a guarded page pointer, the service and its own
// copy of the notice, so nothing in it reads a member through a page that may be gone.
QCoro::Task<> NotificationsPage::openNotice(Notice notice) {
    return runOpenNotice(QPointer<NotificationsPage>(this), &m_service, std::move(notice));
}

// The service lives for the whole run; the page may go while its dialog
// is up, and the notice still counts as read once the dialog is closed.
QCoro::Task<> NotificationsPage::runOpenNotice(QPointer<NotificationsPage> page, NoticesService* service,
                                               Notice notice) {
    // Keeps a second tap from opening another dialog while the first is still up or its mark is
    // still being stored.
    if (!page || page->m_opening) co_return;
    page->m_opening = true;
    std::exception_ptr failure;
    try {
        QCoro::Task<> showing = showNoticeDialog(notice);
        co_await showing;
        // Reached only when the dialog ended without an exception; if showing it failed, the
        // notice stays as it was.
        QCoro::Task<> marking = service->markRead(notice);
        co_await marking;
    } catch (...) {
        // The exception is kept until m_opening has been cleared, because otherwise one failure
        // would block every later tap on this page.
        failure = std::current_exception();
    }
    // Tested again because the page may have been destroyed during either wait.
    if (page) page->m_opening = false;
    if (failure) std::rethrow_exception(failure);
}

void NotificationsPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
    QWidget::changeEvent(event);
}

void NotificationsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sizeEmptyBox();
}

// The empty view sits in a box 60 % of the window's height, inside the
// scroll view so that a pull still refreshes.
void NotificationsPage::sizeEmptyBox() {
    // Resize events arrive in every state of the page, and the box exists only while the list is
    // empty.
    if (!m_emptyBox) return;
    const QWidget* screen = window();
    const int screenHeight = screen ? screen->height() : height();
    // With the 60 % above, a window 800 high gives a box of 480, unless the empty view's own
    // minimum is taller.
    m_emptyBox->setFixedHeight(std::max(m_empty->minimumSizeHint().height(),
                                        static_cast<int>(std::round(kEmptyHeightFraction * screenHeight))));
}

// The service's fields change together at the end of a refresh: one
// rebuild after the last of them.
void NotificationsPage::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    // The call is queued with the page as its context, so it runs after the current signals are
    // done and is dropped if the page is destroyed first. Further requests until then are absorbed
    // by m_rebuildPending.
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// takeAt passes the layout item to the caller, but the widget still belongs to its parent, so the
// two are deleted separately; a stretch has no widget. Deletion of the widget waits for the event
// loop, since a tap on one of the rows may be in progress. The pointers and lists are reset
// because followReadMarks and sizeEmptyBox would otherwise reach widgets that are about to go.
void NotificationsPage::clearBody() {
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_placeholder = nullptr;
    m_empty = nullptr;
    m_emptyBox = nullptr;
    m_chip = nullptr;
    m_card = nullptr;
    m_items.clear();
    m_shown.clear();
}

void NotificationsPage::rebuild() {
    // Cleared first, so a change signalled during this rebuild can queue another one.
    m_rebuildPending = false;
    const QList<Notice>& notices = m_service.notices();
    // The same list as on screen: only the read marks may have moved.
    if (m_card && notices == m_shown) {
        followReadMarks();
        return;
    }
    clearBody();
    // The placeholder is only for an empty list; during a later refresh the rows already shown
    // stay in place.
    if (notices.isEmpty() && m_service.loading()) {
        m_placeholder = new ListLoadingPlaceholder;
        m_column->addWidget(m_placeholder, 1);
        return;
    }
    if (notices.isEmpty()) {
        m_emptyBox = new QWidget;
        auto* boxLayout = new QVBoxLayout(m_emptyBox);
        boxLayout->setContentsMargins(16, 0, 16, 0);
        m_empty = new IllustratedEmptyState(NoticeIcons::campaign, appText(QStringLiteral("notice.empty")));
        boxLayout->addWidget(m_empty, 0, Qt::AlignCenter);
        m_column->addWidget(m_emptyBox);
        m_column->addStretch(1);
        // Needed here because the page may already have its final size, and then no resize event
        // would set the height. Both m_empty and m_emptyBox must exist by now.
        sizeEmptyBox();
        return;
    }

    m_shown = notices;
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(kHeaderGap);
    NoticesService* service = &m_service;
    m_chip = new MarkAllReadChip([service] { runOncePerFrame([service] { fireAndForget(service->markAllRead()); }); });
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addStretch(1);
    header->addWidget(m_chip);
    listLayout->addLayout(header);
    QList<QWidget*> rows;
    for (const Notice& notice : notices) {
        // The tap handler keeps its own copy of the notice, so it does not depend on the service's
        // list, which may be replaced while the row is shown.
        auto* item = new NoticeListItem(notice, m_service.isUnread(notice),
                                        [this, notice] { fireAndForget(openNotice(notice)); });
        m_items.append(item);
        rows.append(item);
    }
    m_card = new SettingsGroup(rows);
    // Its height comes from its width alone: a fixed policy would make the
    // column's minimum the card's height at its default width, taller than
    // at the page's width, and the view would scroll for nothing.
    QSizePolicy cardPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    cardPolicy.setHeightForWidth(true);
    m_card->setSizePolicy(cardPolicy);
    listLayout->addWidget(m_card);
    m_column->addWidget(new CenteredMaxWidth(list, kMaxContentWidth));
    // Takes up the spare height, so a short list stays at the top.
    m_column->addStretch(1);
    // The rows already have their marks, but the chip's enabled state is set only in this call.
    followReadMarks();
}

// Asks the service about each row again and keeps the widgets, so a changed mark costs no rebuild.
// The chip is enabled as long as at least one row is unread.
void NotificationsPage::followReadMarks() {
    bool anyUnread = false;
    for (NoticeListItem* item : std::as_const(m_items)) {
        const bool unread = m_service.isUnread(item->notice());
        item->setUnread(unread);
        anyUnread = anyUnread || unread;
    }
    if (m_chip) m_chip->setChipEnabled(anyUnread);
    // A title that changes weight may wrap differently and change its row's height, so the card
    // has to be measured again.
    if (m_card) m_card->updateGeometry();
}

// Returns nullptr when the service is not registered, so the caller must check before using the
// page.
QWidget* createNotificationsPage() {
    auto* service = ServiceRegistry::instance().find<NoticesService>();
    return service ? new NotificationsPage(*service) : nullptr;
}

#include "moc_notifications_page.cpp"
