#pragma once

#include "platform/desktop_notifications.h"
#include "platform/platform_exception.h"

#include <QList>
#include <QString>

// A notification facility that records what it is asked to show. Switches
// make it unavailable (no session bus), fail its initialisation or its
// posts, and set the server's answer to the permission request.
class RecordingDesktopNotifications final : public DesktopNotifications {
public:
    struct Shown {
        int id = 0;
        QString title;
        QString body;
    };

    bool isAvailable() const override { return available; }
    QCoro::Task<> initialize() override {
        ++initializations;
        if (failInit) throw PlatformException(QStringLiteral("INIT"), QStringLiteral("no notification centre"));
        co_return;
    }
    QCoro::Task<bool> requestPermission() override {
        ++permissionRequests;
        co_return serverAnswers;
    }
    QCoro::Task<> show(int id, QString title, QString body) override {
        if (failShow) throw PlatformException(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
        shown.append({id, std::move(title), std::move(body)});
        co_return;
    }

    bool available = true;
    bool failInit = false;
    bool failShow = false;
    bool serverAnswers = true;
    int initializations = 0;
    int permissionRequests = 0;
    QList<Shown> shown;
};
