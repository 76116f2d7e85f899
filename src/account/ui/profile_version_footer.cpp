/*
 * Fills two centred text lines from the package information and the age of the rule sets.
 * refresh() sets both lines and decides whether the widget shows at all; the constructor and a
 * language change run it, because the lines hold finished text in one language. Showing the widget
 * renews the age line alone.
 */
#include "account/ui/profile_version_footer.h"

#include "account/profile_view.h"
#include "api/rule_set_service.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {
const TextStyle kLineStyle{11, 400, 1.4, {}};
}  // namespace

ProfileVersionFooter::ProfileVersionFooter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProfileVersionFooter"));
    m_version = new PlainTextView(QString(), kLineStyle, this);
    m_version->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_version->setAlignment(Qt::AlignHCenter);
    m_ruleSets = new PlainTextView(QString(), kLineStyle, this);
    m_ruleSets->setColorRole([](const AppPalette& palette) { return withOpacity(palette.textSecondary, 0.6); });
    m_ruleSets->setAlignment(Qt::AlignHCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    column->addWidget(m_version);
    column->addWidget(m_ruleSets);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

void ProfileVersionFooter::refresh() {
    const std::optional<std::pair<QString, QString>> package = profilePackageInfo();
    // Without package information the lines keep their old text and only the visibility changes,
    // so a later refresh() can bring the footer back.
    if (!package) {
        setHidden(true);
        return;
    }
    // A widget without a parent is a window of its own, and setHidden(false) would open it on the
    // screen, even from the constructor.
    if (parentWidget()) setHidden(false);
    m_version->setText(versionLine(package->first, package->second));
    m_ruleSets->setText(ruleSetAgeLine(lastRuleSetUpdateTime(ServiceRegistry::instance().find<RuleSetService>())));
}

void ProfileVersionFooter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The age grows while the widget is hidden, so the line is worked out again at each show.
    m_ruleSets->setText(ruleSetAgeLine(lastRuleSetUpdateTime(ServiceRegistry::instance().find<RuleSetService>())));
}

void ProfileVersionFooter::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

#include "moc_profile_version_footer.cpp"
