#pragma once

#include "core/loadable_controller.h"
#include "core/service_registry.h"
#include "shop/plan.h"
#include "shop/plan_catalog_interface.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class PlanRepository;

// The plan catalogue of the whole client, made with the "/shell" route: the
// plans in the service's order, which plan card each plans list has open,
// and the requests by which other screens make the plans tab show a plan.
// Nothing of it is stored. Reloads are not joined: each one that succeeds
// replaces the list, the last to finish winning.
class PlanCatalogController : public LoadableController, public RegistryLifecycle, public PlanCatalogInterface {
    Q_OBJECT
    Q_PROPERTY(QList<Plan> plans READ plans NOTIFY plansChanged)
    Q_PROPERTY(std::optional<qint64> focusRequest READ focusRequest NOTIFY focusRequestChanged)
    Q_PROPERTY(std::optional<qint64> flashRequest READ flashRequest NOTIFY flashRequestChanged)

public:
    explicit PlanCatalogController(PlanRepository& repository, QObject* parent = nullptr);
    // Made from the registered PlanRepository, as the shell route registers it.
    static std::shared_ptr<PlanCatalogController> fromRegistry();

    // Follows the region service's China flag and the partner force-direct
    // flag (each change reloads), starts
    // the first load and, while the home controller is registered, its
    // start-up popup pass; neither is awaited.
    void onInit() override;
    void onClose() override;

    const QList<Plan>& plans() const { return m_plans; }
    // The plans of that kind, in catalogue order.
    QList<Plan> plansOfKind(PlanKind kind) const;
    bool hasPlan(qint64 planId) const override;

    // Per plans list ("partner", "pack-subscription", "pack-lifetime") the
    // id of its open card; none or -1 is no open card.
    QHash<QString, qint64>& selectedByTab() { return m_selectedByTab; }
    // The plan cards on screen by plan id, kept by the cards themselves.
    QHash<qint64, QPointer<QObject>>& cardContexts() { return m_cardContexts; }

    // A plan the plans tab is to bring into view; the tab clears it once done.
    std::optional<qint64> focusRequest() const { return m_focusRequest; }
    void setFocusRequest(std::optional<qint64> planId);
    // The plan whose card flashes last.
    std::optional<qint64> flashRequest() const { return m_flashRequest; }
    void setFlashRequest(std::optional<qint64> planId);

    // One load through runLoad: the fetched plans sorted by their order
    // key and published in one assignment. Never fails.
    QCoro::Task<> reload() override;
    // Asks the plans tab to show the plan: reloads once when the catalogue
    // lacks it; false when it is still missing.
    QCoro::Task<bool> focusPlan(qint64 planId);

signals:
    void plansChanged(const QList<Plan>& plans);
    void focusRequestChanged(const std::optional<qint64>& planId);
    void flashRequestChanged(const std::optional<qint64>& planId);

private:
    static QCoro::Task<> loadPlans(QPointer<PlanCatalogController> self);
    void setPlans(QList<Plan> plans);

    PlanRepository& m_repository;
    QList<Plan> m_plans;
    QHash<QString, qint64> m_selectedByTab;
    std::optional<qint64> m_focusRequest;
    std::optional<qint64> m_flashRequest;
    QHash<qint64, QPointer<QObject>> m_cardContexts;
    QMetaObject::Connection m_regionWatcher;
    QMetaObject::Connection m_forceDirectWatcher;
};

// The order of two plans by their order key, ascending: negative, 0 or positive.
int comparePlansByOrder(const Plan& a, const Plan& b);
