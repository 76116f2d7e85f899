/*
 * A primary button that takes its label from the store kind and its tap action from the first
 * matching artifact.
 */
#include "support/ui/store_button.h"

#include "support/ui/external_link_button.h"

StoreButton::StoreButton(const UpgradeInfo& info, const QString& kind, QWidget* parent)
    : PrimaryButton(QString(), nullptr, parent) {
    setObjectName(QStringLiteral("StoreButton"));
    setLabelKey(kind == u"appstore" ? QStringLiteral("upgrade.goAppStore") : QStringLiteral("upgrade.goPlayStore"));
    setFullWidth(true);
    // Without a match no tap action is set and the url stays empty.
    if (const UpgradeArtifact* artifact = info.firstArtifactOf(kind)) {
        m_url = artifact->url;
        setOnTap([this] { openUpgradeLink(m_url); });
    }
}

#include "moc_store_button.cpp"
