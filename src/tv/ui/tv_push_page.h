#pragma once

#include "home/ui/tv_push_panel_factory.h"
#include "tv/tv_push_controller.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ActionColumn;
class QVBoxLayout;
class RouteScope;
class SettingsPageScaffold;

// The state switch over the controller: the lost-pairing view, the paired
// view or the pairing view, rebuilt when the pairing changes. The view's
// buttons (reconnect, disconnect, repair) sit in one action row under it,
// which a sheet keeps in view under its scrolling body.
class TvPushBody : public QWidget {
    Q_OBJECT
public:
    explicit TvPushBody(TvPushController& controller, QWidget* parent = nullptr);
    // The view shown now.
    QWidget* current() const { return m_current; }
    QWidget* actionRow() const;

private:
    void rebuild();
    QPointer<TvPushController> m_controller;
    QVBoxLayout* m_layout;
    ActionColumn* m_actions;
    QWidget* m_current = nullptr;
};

// "/tv-push": the state switch under the title "tv_push.title".
class TvPushPage : public QWidget {
    Q_OBJECT
public:
    explicit TvPushPage(TvPushController& controller, QWidget* parent = nullptr);
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    TvPushBody* body() const { return m_body; }

private:
    SettingsPageScaffold* m_scaffold;
    TvPushBody* m_body;
};

// The controller's questions as the app's dialogs.
class TvPushDialogPrompts final : public TvPushPrompts {
public:
    QCoro::Task<bool> confirmCode(QString code) override;
    QCoro::Task<bool> askLocalNetwork() override;
};

// A controller over the registered node list, core configuration, VPN
// settings and envelope crypto, with the deployment's pairing salt.
std::shared_ptr<TvPushController> makeTvPushController();

// The home screen's TV entry: registers the controller when none is, and
// makes the state switch for its sheet.
class TvPushPanelMaker final : public TvPushPanelFactory {
public:
    bool hasTvPushController() const override;
    void registerTvPushController() override;
    QWidget* createTvPushPanel(QWidget* parent) override;
    QWidget* actionRowOf(QWidget* panel) const override;
};

// "/tv-push" registers the controller lazily unless one is registered.
void addTvPushRouteDependencies(RouteScope& scope);
// The route's page; nullptr while no controller is registered or can be made.
QWidget* createTvPushPage();
