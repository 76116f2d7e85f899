#pragma once

#include "core/app_navigator.h"

#include <QStringList>

// Installed as the app's navigator while it lives: records pushes, pops and
// the pops back to a route (by the first of a checkout page's stack that
// the predicate accepts).
class RouteRecordingNavigator final : public AppNavigator {
public:
    RouteRecordingNavigator() { AppNavigator::setInstance(this); }
    ~RouteRecordingNavigator() override { AppNavigator::setInstance(nullptr); }
    void push(const QString& path, const QVariant&) override { calls << "push " + path; }
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        calls << "push " + path;
        co_return QVariant();
    }
    void replace(const QString&, const QVariant&) override {}
    void replaceAll(const QString&, const QVariant&) override {}
    void pop(const QVariant&) override { calls << "pop"; }
    bool canPop() const override { return true; }
    void popUntil(const std::function<bool(const QString&)>& predicate) override {
        for (const char* name : {"/orders/checkout/:tradeNo", "/orders", "/shell"})
            if (predicate(QString::fromLatin1(name))) {
                calls << QStringLiteral("popUntil ") + QString::fromLatin1(name);
                return;
            }
        calls << QStringLiteral("popUntil nothing");
    }
    QString currentRouteName() const override { return {}; }
    QVariantMap currentRouteParameters() const override { return {}; }
    QStringList calls;
};
