#pragma once

#include "core/enum_text.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

// The kinds of link a connectivity report lists; `none` means no link.
VESK_ENUM(ConnectivityKind, "ConnectivityKind", wifi, ethernet, cellular, bluetooth, vpn, other, none);

using ConnectivityReport = QList<ConnectivityKind>;

// Whether the machine has a network link: a current-state query and a
// stream of changes, each a list of link kinds. The desktop implementation
// follows QNetworkInformation; tests install a fake.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current report; may throw when the platform cannot answer.
    virtual QCoro::Task<ConnectivityReport> current() = 0;

signals:
    void changed(const ConnectivityReport& report);
};

// True when the report names a link: at least one entry other than `none`.
bool reportMeansLink(const ConnectivityReport& report);
