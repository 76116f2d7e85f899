#pragma once

#include "account/user_subscription.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class HomeController;
struct AppPalette;

// One way out of the traffic-depleted sheet: an icon on a 36 × 36 rounded
// square tinted with its colour, the title (14, bold) over the description
// (12) and a chevron. Disabled it is muted, takes no taps, shows no chevron
// and its disabled description, when given, stands for the description.
class SheetOptionTile : public TappableWidget {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const AppPalette&)>;

    SheetOptionTile(AppIcon icon, ColorRole colour, QString title, QString description, std::function<void()> onTap,
                    bool enabled = true, std::optional<QString> disabledDescription = std::nullopt,
                    QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // The description shown now.
    QString shownDescription() const;
    bool isOptionEnabled() const { return m_enabled; }
    bool isTapEnabled() const override;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    AppIcon m_icon;
    ColorRole m_colour;
    QString m_title;
    QString m_description;
    bool m_enabled;
    std::optional<QString> m_disabledDescription;
    class PlainTextView* m_titleView;
    class PlainTextView* m_descriptionView;
};

// The ways out of used-up traffic for one subscription, built once: renew
// (when the service renews with a reset and the plan is renewable), the
// reset pack (when the plan has a reset price), a new period now (enabled
// only while enough time is left), or, when none is offered, buying a new
// plan. Every row closes the sheet before it acts.
class TrafficDepletedSheet : public QWidget {
    Q_OBJECT

public:
    TrafficDepletedSheet(UserSubscription subscription, HomeController* home, QWidget* parent = nullptr);

    const QList<SheetOptionTile*>& rows() const { return m_rows; }

    static bool offersRenew(const UserSubscription& subscription);
    static bool offersResetPack(const UserSubscription& subscription);
    static bool offersNewPeriod(const UserSubscription& subscription);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void close();

    UserSubscription m_subscription;
    QPointer<HomeController> m_home;
    QList<SheetOptionTile*> m_rows;
};

// The sheet "home.sub.depleted.sheet.title" for the home controller's
// current subscription; nothing without one. Completes when it closes.
QCoro::Task<> showTrafficDepletedSheet();
// The new-period question; its confirm action starts the period (a failure,
// or an answer that is not true, keeps it open with an error toast). On
// success "home.sub.depleted.newPeriod.success" and the subscription's refresh.
QCoro::Task<> runNewPeriodFlow(QPointer<HomeController> home);
