#pragma once

#include "connection/installed_app_source.h"
#include "connection/ui/settings_value_editor.h"
#include "connection_stack.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "support/overlay_panels.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLineEdit>

// An application source with a list the test gives (no icons unless given).
class FakeInstalledAppSource final : public InstalledAppSource {
public:
    QCoro::Task<QList<InstalledApp>> loadInstalledApps() override {
        ++loads;
        // A copy: co_return of a member would move the list away.
        QList<InstalledApp> listed = apps;
        co_return listed;
    }
    QCoro::Task<std::optional<QByteArray>> loadIcon(QString id) override {
        ++iconLoads;
        co_return icons.contains(id) ? std::optional<QByteArray>(icons.value(id)) : std::nullopt;
    }

    QList<InstalledApp> apps;
    QHash<QString, QByteArray> icons;
    int loads = 0;
    int iconLoads = 0;
};

// `count` apps "com.app.NN" named "App NN"; every `systemEvery`th one a
// system app (none with 0).
inline QList<InstalledApp> sampleApps(int count, int systemEvery = 0) {
    QList<InstalledApp> apps;
    for (int i = 1; i <= count; ++i)
        apps << InstalledApp{QString("com.app.%1").arg(i, 2, 10, QChar('0')),
                             QString("App %1").arg(i, 2, 10, QChar('0')), systemEvery > 0 && i % systemEvery == 0};
    return apps;
}

// The connection stack with a themed root window and its overlay in
// English, on the stack's fake time.
class VpnScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        NeighbourServices::resetForTesting();
        window = std::make_unique<QWidget>();
        window->resize(800, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        host = OverlayHost::install(window.get());
        // The overlay takes the toasts; the stack's recorder takes them back.
        RecordingToasts* toasts = &stack.toasts;
        AppToast::setOverlayFinder([toasts](const QObject*) -> AppToastOverlay* { return toasts; });
        window->show();
        QApplication::setActiveWindow(window.get());
        pumpEvents();
    }

    void TearDown() override {
        settle(std::chrono::seconds(10));
        window.reset();
        pumpEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NeighbourServices::resetForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    FakeTime& time() { return *stack.envelope.time; }

    // Advances fake time and lets queued resumptions, answers and writes run.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(400)) {
        pumpEvents();
        time().advance(by);
        stack.settle(std::chrono::milliseconds(5));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        time().advance(std::chrono::milliseconds(0));
        pumpEvents();
    }

    // Puts `page` over the whole window.
    template <typename Page>
    Page* show(Page* page) {
        page->setParent(window.get());
        page->setGeometry(window->rect());
        page->lower();
        page->show();
        settle();
        return page;
    }

    // The content of the topmost layer that is not leaving.
    template <typename T>
    T* topPanel() const {
        return topPanelOf<T>(host);
    }

    // Replaces the field's text by typing `typed` into it.
    void retype(AppTextField* field, const QString& typed) {
        auto* line = qobject_cast<QLineEdit*>(field->editor());
        if (line) line->selectAll();
        field->editor()->setFocus();
        if (line) pressKey(line, Qt::Key_Backspace);
        typeText(field->editor(), typed);
    }

    // Sets the local stack by probing loopback listeners: v4 and / or v6.
    void useNetwork(bool v4, bool v6) {
        stack.listeners.setReachable(v4, v6);
        stack.account.drive(stack.networkStack.probe());
    }

    // The last toast shown as "<type>: <text>", "" before any.
    QString lastToast() const { return stack.toasts.shown.isEmpty() ? QString() : stack.toasts.shown.last(); }

    void writeSetting(const char* key, WireJson value) {
        stack.account.drive(stack.storage.write(QString::fromLatin1(key), std::move(value)));
    }

    ConnectionStack stack;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;

private:
    std::optional<QString> m_savedLocale;
};
