#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// One application the per-application routing page can list.
struct InstalledApp {
    QString id;
    QString name;
    bool system = false;

    bool operator==(const InstalledApp& other) const = default;
};

// Where the per-application routing page gets the installed applications
// and their icons. Looked up in the registry under this type; the page's
// route registers the platform's source unless one is registered already.
// A QObject, so an icon load that outlives the route can tell it is gone.
class InstalledAppSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QCoro::Task<QList<InstalledApp>> loadInstalledApps() = 0;
    // The icon's image bytes (any format QImage reads), or none.
    virtual QCoro::Task<std::optional<QByteArray>> loadIcon(QString id) = 0;
};

// This platform offers no list of installed applications: no entries and
// no icons, both at once.
class EmptyInstalledAppSource final : public InstalledAppSource {
public:
    QCoro::Task<QList<InstalledApp>> loadInstalledApps() override { co_return QList<InstalledApp>(); }
    QCoro::Task<std::optional<QByteArray>> loadIcon(QString) override { co_return std::nullopt; }
};
