#pragma once

#include <QWidget>

#include <memory>

class LocalStorage;
class SecureStore;

// The root of the window once the bootstrap has succeeded, until the app
// root with its route table takes this place: it needs AppConfig and the
// bootstrap's AppSettingsController, registers the app's services and
// paints the background where the routes' pages will be shown.
class AppRootHost : public QWidget {
    Q_OBJECT

public:
    // Throws StateError when AppConfig is not initialised or
    // AppSettingsController is not registered, and whatever a registration throws.
    AppRootHost(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<SecureStore> secureStore,
                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
