/*
 * Hosts a card made by a registered factory and replaces it whenever the selected node or the
 * latency table changes. The panel draws nothing itself: its size queries are passed on to the
 * card, which always fills the panel's rectangle. With no card it reports zero size and is hidden.
 */
#include "connection/ui/home_node_panel.h"
#include "core/ui/kit/intro_targets.h"

#include "connection/ui/show_in_place.h"
#include "core/service_registry.h"
#include "home/home_controller.h"
#include "home/main_shell_interface.h"
#include "nodes/server_list_controller.h"

#include <QEvent>

HomeNodePanel::HomeNodePanel(HomeController& home, QWidget* parent) : QWidget(parent), m_home(&home) {
    IntroTargets::mark(this, QString::fromLatin1(kNodePickerKey));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ServerListController& servers = home.serverList();
    connect(&servers, &ServerListController::selectedNodeChanged, this, &HomeNodePanel::rebuild);
    connect(&servers, &ServerListController::latenciesChanged, this, &HomeNodePanel::rebuild);
    rebuild();
}

void HomeNodePanel::rebuild() {
    // The old card lives on until the event loop runs again, so code of its own that led here can
    // still return. Clearing the pointer keeps the size queries off it meanwhile.
    if (m_card) m_card->deleteLater();
    m_card = nullptr;
    auto* factory = ServiceRegistry::instance().find<SelectedNodeCardFactory>();
    if (m_home && factory) {
        const ServerListController& servers = m_home->serverList();
        const std::optional<ServerNode> node = servers.selectedNode();
        // Stays empty when no node is selected or the table has no entry for its id; the card is
        // made in either case.
        std::optional<int> latency;
        if (node) {
            const auto found = servers.latencies().constFind(node->id);
            if (found != servers.latencies().constEnd()) latency = found.value();
        }
        // Captures nothing and finds the shell at the time of the tap, so without a registered
        // shell a tap does nothing.
        auto openNodes = [] {
            if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
                shell->switchTab(MainShellInterface::kNodesTab);
        };
        m_card = factory->createSelectedNodeCard(node, latency, openNodes, this);
        if (m_card) {
            m_card->setGeometry(rect());
            m_card->show();
        }
    }
    // Runs after the card is settled, because a factory may also return nullptr, which hides the
    // panel as a missing factory does.
    showInPlace(this, m_card != nullptr);
    updateGeometry();
}

QSize HomeNodePanel::sizeHint() const {
    return m_card ? m_card->sizeHint() : QSize(0, 0);
}

QSize HomeNodePanel::minimumSizeHint() const {
    return m_card ? m_card->minimumSizeHint() : QSize(0, 0);
}

bool HomeNodePanel::hasHeightForWidth() const {
    return m_card && m_card->hasHeightForWidth();
}

int HomeNodePanel::heightForWidth(int width) const {
    return m_card ? m_card->heightForWidth(width) : 0;
}

void HomeNodePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_card) m_card->setGeometry(rect());
}

void HomeNodePanel::changeEvent(QEvent* event) {
    // Qt hides a widget when its parent changes, so the visibility is applied again.
    if (event->type() == QEvent::ParentChange) showInPlace(this, m_card != nullptr);
    QWidget::changeEvent(event);
}

#include "moc_home_node_panel.cpp"
