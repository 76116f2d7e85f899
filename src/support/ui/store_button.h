#pragma once

#include "core/ui/kit/primary_button.h"
#include "support/upgrade_info.h"

// The store's page of the update: a full-width filled button,
// "upgrade.goAppStore" for the "appstore" kind, else "upgrade.goPlayStore";
// enabled only when an artifact of that kind exists, whose url a tap opens
// in the browser (openUpgradeLink).
class StoreButton : public PrimaryButton {
    Q_OBJECT

public:
    StoreButton(const UpgradeInfo& info, const QString& kind, QWidget* parent = nullptr);

    const QString& url() const { return m_url; }

private:
    QString m_url;
};
