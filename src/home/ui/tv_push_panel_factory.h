#pragma once

class QWidget;

// Makes the TV companion's push panel for the home screen's TV entry, and
// the TV push controller behind it. The TV area registers one in the
// service registry; until it does, the TV entry opens nothing.
class TvPushPanelFactory {
public:
    virtual ~TvPushPanelFactory() = default;
    // Whether the TV push controller is registered.
    virtual bool hasTvPushController() const = 0;
    // Makes the controller (from the registered node list, core
    // configuration and VPN settings) and registers it.
    virtual void registerTvPushController() = 0;
    // The content of the sheet titled "tv_push.title".
    virtual QWidget* createTvPushPanel(QWidget* parent) = 0;
    // The panel's action row (its buttons, kept in view under its body), or
    // nullptr.
    virtual QWidget* actionRowOf(QWidget* /*panel*/) const { return nullptr; }
};
