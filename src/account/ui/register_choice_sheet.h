#pragma once

#include "account/account_enums.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

// One option of the registration choice: an icon on a tinted square, the
// title over the subtitle and a chevron, in a bordered card that taps as a whole.
class RegisterOptionCard : public TappableWidget {
    Q_OBJECT

public:
    RegisterOptionCard(AppIcon icon, QString titleKey, QString subtitleKey, std::function<void()> onTap,
                       QWidget* parent = nullptr);

    const QString& titleKey() const { return m_titleKey; }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_titleKey;
};

// The content of the registration choice sheet: e-mail registration, and
// quick registration when the site configuration allows anonymous sign-ups.
class RegisterChoiceSheet : public QWidget {
    Q_OBJECT

public:
    explicit RegisterChoiceSheet(bool quickRegisterOffered, QWidget* parent = nullptr);

    QList<RegisterOptionCard*> options() const { return m_options; }

private:
    QList<RegisterOptionCard*> m_options;
};

// Whether the current site configuration offers quick registration (false
// while no site configuration service is registered).
bool siteOffersQuickRegister();

// Shows the choice ("auth.registerChoose.title", scrolling); answers the
// chosen mode, or none when the sheet was dismissed.
QCoro::Task<std::optional<AuthMode>> showRegisterChoice();
