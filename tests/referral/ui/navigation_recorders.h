/*
 * Test doubles that record navigation in plain lists, so a test can compare tabs and routes
 * directly. Constructing the navigator installs it as the AppNavigator instance and destroying it
 * puts the earlier one back, so its scope bounds its effect.
 */
#pragma once

#include "core/app_navigator.h"
#include "home/main_shell_interface.h"

#include <QList>
#include <QStringList>

// The tab shell as the use action switches it.
class RecordingShell final : public MainShellInterface {
public:
    int switchTab(int tab) override {
        tabs << tab;
        return tab;
    }
    QList<int> tabs;
};

// A navigator whose stack the use action pops back to "/shell".
class StackNavigator final : public AppNavigator {
public:
    // The initializer reads the earlier instance before the body replaces it; the other way round
    // this object would later restore itself.
    StackNavigator() : m_previous(AppNavigator::instance()) { AppNavigator::setInstance(this); }
    ~StackNavigator() override { AppNavigator::setInstance(m_previous); }
    void push(const QString& path, const QVariant&) override { stack << path; }
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        stack << path;
        co_return QVariant();
    }
    void replace(const QString&, const QVariant&) override {}
    void replaceAll(const QString&, const QVariant&) override {}
    void pop(const QVariant&) override {
        // The root entry stays, so popping at "/shell" changes nothing.
        if (stack.size() > 1) stack.removeLast();
    }
    bool canPop() const override { return stack.size() > 1; }
    QString currentRouteName() const override { return stack.isEmpty() ? QString() : stack.last(); }
    QVariantMap currentRouteParameters() const override { return {}; }
    // Two entries, so that one pop leads back to "/shell".
    QStringList stack{"/shell", "/activity-center"};

private:
    AppNavigator* m_previous;
};
