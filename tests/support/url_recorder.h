#pragma once

#include "platform/url_launcher.h"

#include <QList>
#include <QUrl>

// Stands in for the desktop while it lives: keeps every address the client
// hands to UrlLauncher instead of starting a browser.
class UrlRecorder {
public:
    explicit UrlRecorder(bool opens = true) {
        UrlLauncher::setOpener([this, opens](const QUrl& url) {
            opened.append(url);
            return opens;
        });
    }
    ~UrlRecorder() { UrlLauncher::setOpener({}); }
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;

    QList<QUrl> opened;
};
