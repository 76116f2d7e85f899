/*
 * Keeps one process-wide table from tour key to marked widget, filled and emptied by screens and
 * read by the tour. Entries are weak pointers, so a destroyed widget leaves a null entry behind
 * instead of a dangling one. The rectangle lookup works on the widget itself and does not touch
 * the table.
 */
#include "core/ui/kit/intro_targets.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace {
QHash<QString, QPointer<QWidget>>& targets() {
    static QHash<QString, QPointer<QWidget>> table;
    return table;
}
}  // namespace

const QStringList& IntroTargets::keys() {
    static const QStringList list{
        QStringLiteral("intro_activity"),     QStringLiteral("intro_notifications"),
        QStringLiteral("intro_support"),      QStringLiteral("intro_connect"),
        QStringLiteral("intro_routing_mode"), QStringLiteral("intro_tunnel_mode"),
        QStringLiteral("intro_node_picker"),  QStringLiteral("intro_node_export"),
        QStringLiteral("intro_auto_select"),  QStringLiteral("intro_country_list"),
        QStringLiteral("intro_cdn_optimize"),
    };
    return list;
}

void IntroTargets::mark(QWidget* widget, const QString& key) {
    if (!widget || key.isEmpty()) return;
    widget->setObjectName(key);
    targets().insert(key, widget);
}

void IntroTargets::unmark(QWidget* widget, const QString& key) {
    auto& table = targets();
    const auto it = table.find(key);
    // The widget is compared as well, so a screen that goes away late cannot remove a key that a
    // newer control has already taken over.
    if (it != table.end() && it->data() == widget) table.erase(it);
}

QWidget* IntroTargets::find(const QString& key) {
    const auto it = targets().constFind(key);
    return it == targets().cend() ? nullptr : it->data();
}

QRect IntroTargets::targetRect(const QWidget* widget) {
    if (!widget) return {};
    if (const auto* shape = dynamic_cast<const IntroTargetShape*>(widget)) return shape->introTargetRect();
    return widget->rect();
}
