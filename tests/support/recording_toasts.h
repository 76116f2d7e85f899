/*
 * Answers every overlay lookup of AppToast with one object, which turns each toast into a line of
 * text a test can compare.
 */
#pragma once

#include "core/app_toast.h"
#include "core/app_toast_visibility.h"
#include "core/enum_text.h"

#include <QObject>
#include <QStringList>

// Every toast shown while it lives, as "<type>: <text>".
class RecordingToasts final : public AppToastOverlay {
public:
    RecordingToasts() {
        AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return this; });
    }
    ~RecordingToasts() override { AppToast::setOverlayFinder({}); }
    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility*) override {
        shown << enumValueName(type) + ": " + text;
        return new QObject(&m_owner);
    }
    void removeToast(QObject* entry) override { delete entry; }
    QStringList shown;

private:
    // Parent of the entries handed out, so those never passed to removeToast are deleted with it.
    QObject m_owner;
};
