/*
 * Shows the installed apps as a searchable list and lets the user mark those that belong to the
 * active per-app routing list. The marks live in the settings controller: a tap stores a changed
 * list there, and the controller's change signals bring the page up to date. rebuild swaps the
 * whole body between loading placeholder, empty state and content, while rebuildList refreshes
 * texts and actions and then updates or recreates the rows. Rows take their icons from a shared
 * cache. Coroutines that touch the page or a row after a wait do so through a QPointer, since
 * either may be gone by then.
 */
#include "connection/ui/per_app_routing_page.h"

#include "connection/app_icon_cache.h"
#include "connection/direct_domains.h"
#include "connection/ui/settings_icons.h"
#include "connection/ui/settings_page_scaffold.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/key_text.h"
#include "core/ui/kit/anchored_popup_menu.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kRowPadding = 12;
constexpr int kRowGapX = 12;
constexpr qreal kRowRadius = 14;
constexpr qreal kIconRadius = 10;
constexpr int kBadgeGap = 6;
constexpr qreal kActionIcon = 16;
constexpr int kActionGap = 4;
constexpr double kDisabledOpacity = 0.45;
const TextStyle kNameStyle{14, 600, 1.35, {}};
const TextStyle kIdStyle{12, 400, 1.35, {}};
const TextStyle kBadgeStyle{9, 700, 1.2, {}};
const TextStyle kActionStyle{12, 700, 1.3, {}};
const TextStyle kCounterStyle{12, 600, 1.3, {}};
const TextStyle kHintStyle{12, 400, 1.4, {}};
const QString kSystemBadge = QStringLiteral("SYS");

// The co_return is not reached, but it makes this function a coroutine. The error is therefore
// kept in the returned task and appears where the task is awaited, as it would from a real lookup
// that fails.
QCoro::Task<AppIconCache::Icon> sourceGone() {
    throw StateError("the application source is gone");
    co_return std::nullopt;
}

// An action of the selection bar: a 16 px icon and its label (12, weight
// 700) in its colour; without an action in textSecondary at 45 %.
class SelectionAction final : public TappableWidget {
public:
    SelectionAction(AppIcon icon, QString labelKey, bool danger, QWidget* parent = nullptr)
        : TappableWidget(parent), m_icon(icon), m_labelKey(std::move(labelKey)), m_danger(danger) {}

    QSize sizeHint() const override {
        PlainTextLayout label(appText(m_labelKey), kActionStyle);
        // The extra 12 is 6 px on each side, matching the x of 6 at which the icon is painted. A
        // label 60 px wide gives 16 + 4 + 60 + 12 = 92.
        return QSize(static_cast<int>(std::ceil(kActionIcon + kActionGap + label.naturalWidth())) + 12, 32);
    }

protected:
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QColor color = m_danger ? palette.error : palette.brand;
        if (!isTapEnabled()) color = withOpacity(palette.textSecondary, kDisabledOpacity);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, color);
        AppIcons::paint(painter, QRectF(6, (height() - kActionIcon) / 2, kActionIcon, kActionIcon), m_icon, kActionIcon,
                        color);
        PlainTextLayout label(appText(m_labelKey), kActionStyle.withColor(color));
        const QSizeF size = label.layout(width());
        label.paint(painter, QPointF(6 + kActionIcon + kActionGap, (height() - size.height()) / 2));
    }

private:
    AppIcon m_icon;
    QString m_labelKey;
    bool m_danger;
};

// A strip with a thin border on one side (the header's bottom, the bottom bar's top).
class BorderedStrip final : public QWidget {
public:
    BorderedStrip(bool top, QWidget* parent = nullptr) : QWidget(parent), m_top(top) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, m_top ? 0 : height() - 1, width(), 1), AppPalette::of(this).brandTint);
    }

private:
    bool m_top;
};

// Centres `child` at most `maxWidth` wide with 16 px at the sides.
QLayout* centred(QWidget* child, int maxWidth) {
    // The child has the only stretch factor, so it takes the full width until it reaches maxWidth;
    // from there on the two spacers share the rest and keep it centred. The returned layout has no
    // parent yet, and the caller passes it to addLayout, which takes ownership.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->addStretch(0);
    child->setMaximumWidth(maxWidth);
    row->addWidget(child, 1);
    row->addStretch(0);
    return row;
}
}  // namespace

QList<InstalledApp> visiblePerApps(const QList<InstalledApp>& apps, const QStringList& active, const QString& query,
                                   bool hideSystemApps, bool onlySelected) {
    const QSet<QString> selected(active.begin(), active.end());
    QList<InstalledApp> visible;
    for (const InstalledApp& app : apps) {
        const bool isSelected = selected.contains(app.id);
        // A selected system app stays in the list even while system apps are hidden, so the user
        // can still see it and take the mark off. With a selected and an unselected system app,
        // hiding them drops just the second.
        if (hideSystemApps && app.system && !isSelected) continue;
        if (onlySelected && !isSelected) continue;
        // The query has to arrive in lower case, as the page's search handler supplies it, because
        // only the app's own texts are lowered here. An upper-case letter in it would match
        // nothing.
        if (!query.isEmpty() && !app.name.toLower().contains(query) && !app.id.toLower().contains(query)) continue;
        visible.append(app);
    }
    return visible;
}

int perAppTotal(const QList<InstalledApp>& apps, bool hideSystemApps) {
    // The total depends on the system filter alone; the search text and the only-selected filter
    // do not lower it.
    if (!hideSystemApps) return int(apps.size());
    return int(std::count_if(apps.begin(), apps.end(), [](const InstalledApp& app) { return !app.system; }));
}

// --- PerAppRow ------------------------------------------------------------------

PerAppRow::PerAppRow(InstalledApp app, bool selected, bool blacklist, QPointer<InstalledAppSource> source,
                     std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_app(std::move(app)),
      m_selected(selected),
      m_blacklist(blacklist),
      m_check(new AppAnimation(kCheckDuration, easeOutCubicCurve(), this)) {
    // Set without animation, so rows that are created again after a filter change appear with
    // their marks already in place.
    m_check->setValue(selected ? 1 : 0);
    connect(m_check, &AppAnimation::valueChanged, this, [this] { update(); });
    setOnTap(std::move(onTap));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A wrapped name or id makes the row taller, so the layout has to ask heightForWidth instead
    // of taking the fixed height from sizeHint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The outer optional says whether the cache has an answer at all. The answer itself may be an
    // empty icon, which is applied as it is and leaves the placeholder showing. Taking a cached
    // icon here also spares recreated rows a moment without one.
    if (const std::optional<AppIconCache::Icon> kept = AppIconCache::instance().cached(m_app.id))
        applyIcon(*kept);
    else
        fireAndForget(loadIcon(QPointer<PerAppRow>(this), m_app.id, std::move(source)));
}

QCoro::Task<> PerAppRow::loadIcon(QPointer<PerAppRow> row, QString id, QPointer<InstalledAppSource> source) {
    // The parameters are held by value, so they stay valid across the wait. The lambda is not a
    // coroutine itself, it just returns a task, and it checks the source when it is called because
    // the source may have been destroyed since the row was made.
    QCoro::Task<AppIconCache::Icon> lookup =
        AppIconCache::instance().lookup(id, [source](QString appId) -> QCoro::Task<AppIconCache::Icon> {
            if (!source) return sourceGone();
            return source->loadIcon(std::move(appId));
        });
    // If the lookup throws, applyIcon is not reached and the row keeps its placeholder.
    const AppIconCache::Icon icon = co_await lookup;
    if (row) row->applyIcon(icon);
}

void PerAppRow::applyIcon(const std::optional<QByteArray>& bytes) {
    // Bytes that cannot be decoded also give a null image, so a missing icon and an unreadable one
    // are painted the same way.
    m_icon = bytes ? QImage::fromData(*bytes) : QImage();
    update();
}

void PerAppRow::setSelected(bool selected, bool blacklist) {
    // Stored before the early return because the colour and symbol of the mark depend on the mode.
    // An unchanged selection may still need the repaint below.
    m_blacklist = blacklist;
    if (selected == m_selected) {
        update();
        return;
    }
    m_selected = selected;
    m_check->animateTo(selected ? 1 : 0);
}

qreal PerAppRow::textWidth(int width) const {
    // Both the icon and the mark have a kRowGapX between them and the text, hence the doubled gap.
    // The floor of 1 keeps the layout width positive in a very narrow row.
    return std::max<qreal>(1, width - 2 * kRowPadding - kIconSize - 2 * kRowGapX - kCheckSize);
}

int PerAppRow::heightForWidth(int width) const {
    const qreal box = textWidth(width);
    PlainTextLayout name(m_app.name, kNameStyle);
    name.setMaxLines(2);
    name.setEllipsis(true);
    PlainTextLayout id(m_app.id, kIdStyle);
    id.setMaxLines(2);
    id.setEllipsis(true);
    // The badge takes its text plus 4 px on each side and the gap before it. That room comes off
    // the name alone, since the id sits on its own line below. paintEvent subtracts the same
    // amount, and a difference between the two could wrap the name into more lines than were
    // measured.
    const qreal badge = m_app.system ? PlainTextLayout(kSystemBadge, kBadgeStyle).naturalWidth() + 8 + kBadgeGap : 0;
    const qreal content = name.layout(std::max<qreal>(1, box - badge)).height() + 2 + id.layout(box).height();
    // The icon sets the least height, so short texts do not squeeze it.
    return static_cast<int>(std::ceil(std::max<qreal>(content, kIconSize))) + 2 * kRowPadding;
}

QSize PerAppRow::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

QPainterPath PerAppRow::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    return path;
}

void PerAppRow::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
    paintInk(painter, palette.textPrimary);

    const QRectF icon(kRowPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    QPainterPath iconShape;
    iconShape.addRoundedRect(icon, kIconRadius, kIconRadius);
    if (!m_icon.isNull()) {
        // The clip rounds the corners of the app's image. Restoring the painter lifts it again,
        // otherwise the texts and the mark, which lie outside the icon, would not be drawn.
        painter.save();
        painter.setClipPath(iconShape);
        painter.drawImage(icon, m_icon);
        painter.restore();
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.surfaceVariant);
        painter.drawPath(iconShape);
        AppIcons::paint(painter, icon, SettingsIcons::apps, 22, palette.textSecondary);
    }

    const qreal left = icon.right() + kRowGapX;
    const qreal box = textWidth(width());
    const qreal badgeWidth = m_app.system ? PlainTextLayout(kSystemBadge, kBadgeStyle).naturalWidth() + 8 : 0;
    PlainTextLayout name(m_app.name, kNameStyle.withColor(palette.textPrimary));
    name.setMaxLines(2);
    name.setEllipsis(true);
    const QSizeF nameSize = name.layout(std::max<qreal>(1, box - (m_app.system ? badgeWidth + kBadgeGap : 0)));
    PlainTextLayout id(m_app.id, kIdStyle.withColor(palette.textSecondary));
    id.setMaxLines(2);
    id.setEllipsis(true);
    const QSizeF idSize = id.layout(box);
    // Name, 2 px gap and id are centred as one block. In a row 64 high, a name of 19 and an id of
    // 16 start at (64 - 19 - 2 - 16) / 2 = 13.5.
    const qreal top = (height() - nameSize.height() - 2 - idSize.height()) / 2;
    name.paint(painter, QPointF(left, top));
    if (m_app.system) {
        // The badge follows the name directly and does not sit at the row's end. The name was laid
        // out with the badge's room already taken off, so the badge stays clear of the mark.
        const QRectF badge(left + nameSize.width() + kBadgeGap, top + 2, badgeWidth, kBadgeStyle.lineHeight() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.surfaceVariant);
        painter.drawRoundedRect(badge, 4, 4);
        PlainTextLayout label(kSystemBadge, kBadgeStyle.withColor(palette.textSecondary));
        const QSizeF size = label.layout(badgeWidth);
        label.paint(painter, QPointF(badge.center().x() - size.width() / 2, badge.center().y() - size.height() / 2));
    }
    id.paint(painter, QPointF(left, top + nameSize.height() + 2));

    const QRectF check(width() - kRowPadding - kCheckSize, (height() - kCheckSize) / 2.0, kCheckSize, kCheckSize);
    const double on = m_check->value();
    const QColor fill = m_blacklist ? palette.amber : palette.brand;
    // Outline and fill cross-fade: at 0.25 the ring has an opacity of 0.75 and the fill 0.25, and
    // at 1 the ring is gone.
    painter.setPen(QPen(withOpacity(palette.brandTint, 1 - on), 1.5));
    painter.setBrush(withOpacity(fill, on));
    // The inset is half the 1.5 px pen, which keeps the ring inside the mark's square.
    painter.drawEllipse(check.adjusted(0.75, 0.75, -0.75, -0.75));
    if (on > 0)
        AppIcons::paint(painter, check, m_blacklist ? SettingsIcons::block : AppIcons::check, 15,
                        withOpacity(Qt::white, on));
}

// --- PerAppFilterButton ---------------------------------------------------------

PerAppFilterButton::PerAppFilterButton(std::function<void()> onPressed, QWidget* parent)
    : IconBadgeButton(
          SettingsIcons::filterList, std::move(onPressed), [] { return text("vpn_settings.perApp.filters"); }, parent) {
}

void PerAppFilterButton::setDot(bool dot) {
    if (dot == m_dot) return;
    m_dot = dot;
    update();
}

void PerAppFilterButton::paintEvent(QPaintEvent* event) {
    // The base class paints first so that the dot lies on top of the icon.
    IconBadgeButton::paintEvent(event);
    if (!m_dot) return;
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    const QPointF centre(circle.center().x() + 7, circle.center().y() - 7);
    // A ring in the page's background colour sets the dot apart from the icon beneath it.
    painter.setPen(QPen(palette.background, 2));
    painter.setBrush(palette.brand);
    painter.drawEllipse(centre, 4, 4);
}

// --- PerAppRoutingPage ----------------------------------------------------------

PerAppRoutingPage::PerAppRoutingPage(VpnSettingsController& settings, InstalledAppSource* source, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_source(source) {
    setObjectName(QStringLiteral("PerAppRoutingPage"));
    auto* body = new QWidget;
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxContentWidth);
    m_filter = new PerAppFilterButton([this] { fireAndForget(openFilters()); });
    m_scaffold->addAction(m_filter);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // A change of mode alters the title and the hint and can switch which list is active, so the
    // whole body is rebuilt. A change of packages needs just the list.
    auto follow = [this] { rebuild(); };
    connect(&m_settings, &VpnSettingsController::perAppModeChanged, this, follow);
    // Both package lists are followed, whichever one is active. A signal from the inactive one
    // does little harm to the view, since the visible rows stay the same and are merely updated.
    connect(&m_settings, &VpnSettingsController::perAppPackagesChanged, this, [this] { rebuildList(); });
    connect(&m_settings, &VpnSettingsController::perAppExcludePackagesChanged, this, [this] { rebuildList(); });
    rebuild();
    // Without a source the coroutine has nothing to wait for and reaches its own rebuild before
    // the constructor returns, so the members it uses have to be set up by now.
    fireAndForget(loadInstalledApps());
}

ListLoadingPlaceholder* PerAppRoutingPage::loadingPlaceholder() const {
    return m_placeholder;
}

IllustratedEmptyState* PerAppRoutingPage::emptyState() const {
    return m_empty;
}

IllustratedEmptyState* PerAppRoutingPage::filteredEmptyState() const {
    return m_filteredEmpty;
}

AppTextField* PerAppRoutingPage::searchField() const {
    return m_search;
}

PlainTextView* PerAppRoutingPage::counter() const {
    return m_counter;
}

TappableWidget* PerAppRoutingPage::selectVisibleAction() const {
    return m_selectVisible;
}

TappableWidget* PerAppRoutingPage::clearAction() const {
    return m_clear;
}

PrimaryButton* PerAppRoutingPage::doneButton() const {
    return m_done;
}

QStringList PerAppRoutingPage::activeList() const {
    return activePerAppList(m_settings);
}

QList<InstalledApp> PerAppRoutingPage::visibleApps() const {
    return visiblePerApps(m_apps, activeList(), m_query, m_hideSystem, m_onlySelected);
}

void PerAppRoutingPage::setHideSystemApps(bool hide) {
    if (hide == m_hideSystem) return;
    m_hideSystem = hide;
    // The dot shows that at least one of the two filters is on, so both setters work it out from
    // both flags.
    m_filter->setDot(m_hideSystem || m_onlySelected);
    rebuildList();
}

void PerAppRoutingPage::setOnlySelected(bool only) {
    if (only == m_onlySelected) return;
    m_onlySelected = only;
    m_filter->setDot(m_hideSystem || m_onlySelected);
    rebuildList();
}

QCoro::Task<> PerAppRoutingPage::loadInstalledApps() {
    QPointer<PerAppRoutingPage> self(this);
    QList<InstalledApp> apps;
    // Without a source the list stays empty, and the page ends in its empty state instead of
    // loading on.
    if (m_source) {
        QCoro::Task<QList<InstalledApp>> loading = m_source->loadInstalledApps();
        apps = co_await loading;
    }
    // The page may have been closed during the wait, so members are reached through self from here
    // on.
    if (!self) co_return;
    self->m_apps = apps;
    self->m_loading = false;
    self->rebuild();
}

void PerAppRoutingPage::refreshTexts() {
    const bool blacklist = m_settings.perAppMode() == PerAppMode::blacklist;
    m_scaffold->setTitleKey(
        QString::fromLatin1(blacklist ? "vpn_settings.perApp.title.blacklist" : "vpn_settings.perApp.title.whitelist"));
    m_filter->setDot(m_hideSystem || m_onlySelected);
    // The hint and the counter exist only while the content is built; the loading and empty states
    // have neither, but still need the title and the dot set above.
    if (m_hint)
        m_hint->setTranslationKey(QString::fromLatin1(blacklist ? "vpn_settings.perApp.hint.blacklist"
                                                                : "vpn_settings.perApp.hint.whitelist"));
    // The first number is the size of the whole active list, not of the part that the search and
    // the filters leave visible.
    if (m_counter)
        m_counter->setText(appText(QStringLiteral("vpn_settings.perApp.countOf"),
                                   {{QStringLiteral("selected"), QString::number(activeList().size())},
                                    {QStringLiteral("total"), QString::number(perAppTotal(m_apps, m_hideSystem))}}));
}

void PerAppRoutingPage::rebuild() {
    // Keeps the typed query when only the mode changed.
    if (m_state) {
        m_bodyLayout->removeWidget(m_state);
        // Deletion waits for the event loop, because a rebuild can be set off by a signal or event
        // that is still being handled. Until then the old body is merely out of the layout.
        m_state->deleteLater();
    }
    // These pointers lead into the old body and must not outlive it. The branches below set again
    // just those that belong to the new state, so the accessors return null for parts that are not
    // shown, and a null m_listLayout tells rebuildList that there is no list to fill.
    m_rows.clear();
    m_placeholder = nullptr;
    m_empty = nullptr;
    m_filteredEmpty = nullptr;
    m_search = nullptr;
    m_counter = nullptr;
    m_hint = nullptr;
    m_selectVisible = nullptr;
    m_clear = nullptr;
    m_done = nullptr;
    m_listLayout = nullptr;
    // Loading is tested first because the app list is empty during that time too, and the empty
    // state would otherwise flash up before the apps arrive.
    if (m_loading) {
        m_state = m_placeholder = new ListLoadingPlaceholder;
    } else if (m_apps.isEmpty()) {
        m_state = m_empty = new IllustratedEmptyState(SettingsIcons::apps, text("vpn_settings.perApp.empty.title"),
                                                      text("vpn_settings.perApp.empty.desc"));
    } else {
        m_state = buildContent();
    }
    m_bodyLayout->addWidget(m_state, 1);
    refreshTexts();
    rebuildList();
}

QWidget* PerAppRoutingPage::buildContent() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new BorderedStrip(false);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 4, 0, 12);
    auto* headerColumn = new QWidget;
    auto* columnLayout = new QVBoxLayout(headerColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(10);
    AppTextField::Fields fields;
    fields.label = text("vpn_settings.perApp.search");
    fields.leadingIcon = SettingsIcons::search;
    m_search = new AppTextField(std::move(fields));
    // The query is put back before the signal is connected, so restoring it does not run the
    // handler and rebuild a list that is not laid out yet.
    m_search->setText(m_query);
    connect(m_search, &AppTextField::textChanged, this, [this](const QString& typed) {
        // Trimmed and lowered to the form that visiblePerApps expects: " Mail " becomes "mail".
        // Typing a space after it leaves the query the same, and the list is not touched.
        const QString query = typed.trimmed().toLower();
        if (query == m_query) return;
        m_query = query;
        rebuildList();
    });
    columnLayout->addWidget(m_search);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    m_counter = new PlainTextView;
    m_counter->setStyle(kCounterStyle);
    m_counter->setMaxLines(1);
    m_counter->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    bar->addWidget(m_counter, 1, Qt::AlignVCenter);
    auto* selectVisible =
        new SelectionAction(SettingsIcons::doneAll, QStringLiteral("vpn_settings.perApp.selectVisible"), false);
    auto* clear = new SelectionAction(SettingsIcons::clearAll, QStringLiteral("vpn_settings.perApp.clear"), true);
    // The two actions get their handlers in rebuildList, because whether they can do anything
    // depends on the visible apps and the active list.
    m_selectVisible = selectVisible;
    m_clear = clear;
    bar->addWidget(selectVisible);
    bar->addWidget(clear);
    columnLayout->addLayout(bar);
    m_hint = new PlainTextView;
    m_hint->setStyle(kHintStyle);
    m_hint->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    columnLayout->addWidget(m_hint);
    headerLayout->addLayout(centred(headerColumn, kMaxContentWidth));
    layout->addWidget(header);

    auto* scroll = new AppScrollArea;
    auto* listHost = new QWidget;
    listHost->setAutoFillBackground(false);
    auto* hostLayout = new QVBoxLayout(listHost);
    hostLayout->setContentsMargins(0, 12, 0, 12);
    auto* listColumn = new QWidget;
    m_listLayout = new QVBoxLayout(listColumn);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(kRowGap);
    hostLayout->addLayout(centred(listColumn, kMaxContentWidth));
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // viewport.
    hostLayout->addStretch(1);
    scroll->setWidget(listHost);
    layout->addWidget(scroll, 1);

    auto* bottom = new BorderedStrip(true);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 12, 0, 16);
    // There is nothing to save here, since each tap on a row has already stored its change. The
    // button just leaves the page, and does nothing when there is no page to go back to.
    m_done = new PrimaryButton(text("vpn_settings.perApp.done"), [] {
        AppNavigator* navigator = AppNavigator::instance();
        if (navigator && navigator->canPop()) navigator->pop();
    });
    m_done->setLabelKey(QStringLiteral("vpn_settings.perApp.done"));
    m_done->setFullWidth(true);
    bottomLayout->addLayout(centred(m_done, kMaxContentWidth));
    layout->addWidget(bottom);
    return content;
}

void PerAppRoutingPage::rebuildList() {
    // Comes before the check for a list, because the title and the filter dot also have to be
    // right while the page is loading or empty.
    refreshTexts();
    if (!m_listLayout) return;
    const QList<InstalledApp> visible = visibleApps();
    const QStringList active = activeList();
    const bool blacklist = m_settings.perAppMode() == PerAppMode::blacklist;
    // The handlers are set anew on each pass. An empty function stands for an action with nothing
    // to do: selecting needs a visible app, clearing needs an entry in the active list.
    if (m_selectVisible)
        m_selectVisible->setOnTap(visible.isEmpty() ? std::function<void()>()
                                                    : [this] { fireAndForget(selectVisible()); });
    if (m_clear) m_clear->setOnTap(active.isEmpty() ? std::function<void()>() : [this] { clearSelection(); });

    // The same apps in the same order: only the marks change (and animate).
    bool same = !m_rows.isEmpty() && m_rows.size() == visible.size();
    // The loop stops at the first app that differs. Keeping the rows also keeps their icons and
    // the scroll position, and lets the mark animate; with no rows yet, the list is always built
    // below.
    for (qsizetype i = 0; same && i < visible.size(); ++i) same = m_rows[i]->app() == visible[i];
    if (same) {
        for (PerAppRow* row : std::as_const(m_rows)) row->setSelected(active.contains(row->app().id), blacklist);
        return;
    }
    // takeAt hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes through deleteLater because this can run inside that row's own tap: with the
    // only-selected filter on, taking off a mark changes the list, and the tapped row is among
    // those removed.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_filteredEmpty = nullptr;
    if (visible.isEmpty()) {
        m_filteredEmpty =
            new IllustratedEmptyState(SettingsIcons::apps, text("vpn_settings.perApp.empty.filtered.title"),
                                      text("vpn_settings.perApp.empty.filtered.desc"));
        m_listLayout->addWidget(m_filteredEmpty);
        return;
    }
    for (const InstalledApp& app : visible) {
        // The handler keeps its own copy of the app, as the list being looped over is gone by the
        // time of a tap.
        auto* row = new PerAppRow(app, active.contains(app.id), blacklist, m_source, [this, app] { toggle(app); });
        m_rows.append(row);
        m_listLayout->addWidget(row);
    }
}

void PerAppRoutingPage::toggle(const InstalledApp& app) {
    // Works on a copy of the active list. With a and b in it, a tap on b stores just a, and a tap
    // on c stores a, b and c. The row is not changed here; its mark moves when the controller
    // reports the new list.
    QStringList list = activeList();
    const bool select = !list.contains(app.id);
    if (select)
        list.append(app.id);
    else
        list.removeAll(app.id);
    fireAndForget(m_settings.setActivePerAppList(list));
}

void PerAppRoutingPage::clearSelection() {
    // Empties the whole active list, including apps that the search or a filter hides at the
    // moment.
    fireAndForget(m_settings.setActivePerAppList({}));
}

QCoro::Task<> PerAppRoutingPage::selectVisible() {
    QPointer<PerAppRoutingPage> self(this);
    const QStringList active = activeList();
    // Collects what the action would add: with a, b and c visible and b already active, that is a
    // and c. Apps hidden by the search or a filter are left out.
    QStringList fresh;
    for (const InstalledApp& app : visibleApps())
        if (!active.contains(app.id)) fresh.append(app.id);
    if (fresh.isEmpty()) co_return;
    // The question depends on the number of apps to be added, not on the number visible, and
    // reaching the threshold exactly is enough to ask.
    if (fresh.size() >= kConfirmThreshold) {
        const bool blacklist = m_settings.perAppMode() == PerAppMode::blacklist;
        AppDialogOptions options;
        options.message = text(blacklist ? "vpn_settings.perApp.confirmSelectAll.content.blacklist"
                                         : "vpn_settings.perApp.confirmSelectAll.content");
        options.confirmLabel = text("vpn_settings.perApp.selectVisible");
        QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("vpn_settings.perApp.confirmSelectAll.title"),
                                                         {{QStringLiteral("count"), QString::number(fresh.size())}}),
                                                 std::move(options));
        const bool confirmed = co_await asking;
        // The page can be closed while the dialog is open, so a confirmed answer counts only if
        // the page still exists.
        if (!confirmed || !self) co_return;
    }
    // The active list is read again instead of reusing the copy from the start, so entries changed
    // while the dialog was open are not overwritten with old ones.
    QCoro::Task<> storing = self->m_settings.setActivePerAppList(self->activeList() + fresh);
    co_await storing;
}

QCoro::Task<> PerAppRoutingPage::openFilters() {
    QPointer<PerAppRoutingPage> self(this);
    // The check marks show the filters as they are when the menu opens; the menu does not follow
    // later changes.
    const QList<PopupMenuItem> items{
        {QStringLiteral("onlySelected"), text("vpn_settings.perApp.onlySelected"), AppIcons::checkCircle,
         m_onlySelected},
        {QStringLiteral("hideSystem"), text("vpn_settings.perApp.hideSystem"), SettingsIcons::tipsAndUpdates,
         m_hideSystem},
    };
    QCoro::Task<std::optional<QString>> menu = AnchoredPopupMenu::show<QString>(m_filter, items);
    const std::optional<QString> chosen = co_await menu;
    // A menu closed without a choice gives no value and leaves the filters alone.
    if (!self || !chosen) co_return;
    // Flips the value the filter has now, after the wait. The setter then updates the dot and the
    // list.
    if (*chosen == u"onlySelected") self->setOnlySelected(!self->m_onlySelected);
    if (*chosen == u"hideSystem") self->setHideSystemApps(!self->m_hideSystem);
}

void PerAppRoutingPage::changeEvent(QEvent* event) {
    // The empty states are given finished strings when they are made, so a new language means
    // building the body again. During loading this is skipped, since loadInstalledApps rebuilds
    // once the apps are there.
    if (event->type() == QEvent::LanguageChange && !m_loading) rebuild();
    QWidget::changeEvent(event);
}

#include "moc_per_app_routing_page.cpp"
