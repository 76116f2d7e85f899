/*
 * Builds the questions and answers of the plans help sheet and keeps at most one of them unfolded.
 * entries() reads the registered services and picks the translation keys, rebuild() turns those
 * keys into tiles, and tap() moves the open state between existing tiles. The open entry is held
 * as an index in m_open, which rebuild() checks against the new list before it creates tiles. A
 * language change goes through the same rebuild, and showPlansHelpSheet() wraps the widget in a
 * sheet and waits for it to close.
 */
#include "shop/ui/plans_help_sheet.h"

#include "account/user_controller.h"
#include "api/site_config_service.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/plan_catalog_controller.h"

#include <QEvent>
#include <QVBoxLayout>

// The base is constructed before the members, so it must get copies of the keys; moving them there
// would leave m_question and m_answer empty.
PlansFaqTile::PlansFaqTile(QString questionKey, QString answerKey, bool open, std::function<void()> onTap,
                           QWidget* parent)
    : ExpandableHelpItem(questionKey, answerKey, open, std::move(onTap), parent),
      m_question(std::move(questionKey)),
      m_answer(std::move(answerKey)) {}

PlansHelpSheet::PlansHelpSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PlansHelpSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(10);
    auto* intro = new PlainTextView(this);
    intro->setStyle(TextStyle{14, 400, 1.45, {}});
    intro->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    intro->setTranslationKey(QStringLiteral("plans.help.intro"));
    layout->addWidget(intro);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    layout->addLayout(m_list);
    // Room the sheet gives beyond the entries stays below them.
    layout->addStretch(1);
    rebuild();
}

QList<QPair<QString, QString>> PlansHelpSheet::entries() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const auto* user = registry.find<UserController>();
    // A missing controller or a missing subscription counts as no reset, so q2 falls back to its
    // noRenewReset answer.
    const bool renewResets = user && user->subscription() && user->subscription()->renewOrderEventId == 1;
    const auto* site = registry.find<SiteConfigService>();
    const bool surplus = site && site->config().surplusEnable;
    const auto* plans = registry.find<PlanCatalogController>();
    const bool partners = plans && !plans->plansOfKind(PlanKind::partner).isEmpty();
    QList<QPair<QString, QString>> list{
        {QStringLiteral("plans.help.q1"), QStringLiteral("plans.help.a1")},
        {QStringLiteral("plans.help.q2"),
         renewResets ? QStringLiteral("plans.help.a2.renewReset") : QStringLiteral("plans.help.a2.noRenewReset")},
        {QStringLiteral("plans.help.q3"), QStringLiteral("plans.help.a3")},
        {QStringLiteral("plans.help.q4"),
         surplus ? QStringLiteral("plans.help.a4.surplus") : QStringLiteral("plans.help.a4.noSurplus")},
    };
    if (partners) list.append({QStringLiteral("plans.help.q5"), QStringLiteral("plans.help.a5")});
    return list;
}

void PlansHelpSheet::rebuild() {
    for (PlansFaqTile* tile : m_tiles) {
        m_list->removeWidget(tile);
        delete tile;
    }
    m_tiles.clear();
    const QList<QPair<QString, QString>> list = entries();
    // The list can shrink between builds: with q5 open (index 4) and only four entries left, the
    // index points past the end and is dropped.
    if (m_open && *m_open >= list.size()) m_open.reset();
    for (int i = 0; i < list.size(); ++i) {
        auto* tile = new PlansFaqTile(
            list[i].first, list[i].second, m_open == i, [this, i] { tap(i); }, this);
        m_tiles.append(tile);
        m_list->addWidget(tile);
        tile->show();
    }
}

void PlansHelpSheet::tap(int index) {
    if (index < 0 || index >= m_tiles.size()) return;
    // With entry 2 open, tapping 2 closes it and tapping 3 closes 2 and opens 3. The tiles are
    // only expanded or folded here, because a rebuild would delete the tile whose callback is
    // still running.
    m_open = m_open == index ? std::nullopt : std::optional<int>(index);
    for (int i = 0; i < m_tiles.size(); ++i) m_tiles[i]->setExpanded(m_open == i);
}

void PlansHelpSheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

QCoro::Task<> showPlansHelpSheet() {
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet<QVariant>(new PlansHelpSheet, appText(QStringLiteral("plans.help.title")));
    co_await sheet;
}

#include "moc_plans_help_sheet.cpp"
