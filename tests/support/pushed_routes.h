#pragma once

#include "core/app_navigator.h"

#include <QStringList>

// A navigator that only records the routes pushed to it, on "/shell";
// installed as the app's navigator while it lives, the one before put back
// after.
class PushedRoutes final : public AppNavigator {
public:
    PushedRoutes() : m_previous(AppNavigator::instance()) { AppNavigator::setInstance(this); }
    ~PushedRoutes() override { AppNavigator::setInstance(m_previous); }
    void push(const QString& path, const QVariant&) override { pushed << path; }
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        pushed << path;
        co_return QVariant();
    }
    void replace(const QString&, const QVariant&) override {}
    void replaceAll(const QString&, const QVariant&) override {}
    void pop(const QVariant&) override {}
    bool canPop() const override { return false; }
    QString currentRouteName() const override { return QStringLiteral("/shell"); }
    QVariantMap currentRouteParameters() const override { return {}; }
    QStringList pushed;

private:
    AppNavigator* m_previous;
};
