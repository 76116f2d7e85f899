/*
 * Runs the client from its arguments to its exit code. It logs the channel, opens the log file,
 * creates the configuration, applies an endpoint override if the arguments carry one, then shows a
 * centred window and enters the event loop. An override that throws ends the run before a window
 * exists.
 */
#include "core/app_entry.h"

#include "api/endpoint_overrides.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/distribution_channel.h"
#include "core/enum_text.h"
#include "support/log_files.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace {
const QSize kMinimumWindowSize(576, 448);
const QSize kInitialWindowSize(768, 720);

QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

int appMain(const QStringList& arguments) {
    const DistributionChannel& channel = AppConfig::activeChannel();
    AppLog::info("boot channel=" + channel.id + " platform=" + enumValueName(channel.platform) +
                 " compat=" + flagText(channel.compat) + " helper=" + flagText(channel.helper));
    // Opened before the override step so that the line telling its outcome can reach the file too.
    if (const auto logs = LogFiles::logsDirectory()) AppLog::openDailyLogFile(*logs);
    // Must come before the override, because setBaseUrl throws while there is no configuration.
    AppConfig::init(AppFlavor::prod);
    // A broken override must not fall back to the outside addresses it was meant to replace.
    try {
        if (EndpointOverrides::installFromArguments(arguments)) {
            AppConfig::setBaseUrl(EndpointOverrides::current().defaultBaseUrl());
            AppLog::info("endpoint override installed, base url " + AppConfig::baseUrl());
        }
    } catch (const std::exception& error) {
        AppLog::error("endpoint override unusable", error);
        return 2;
    }

    QWidget window;
    window.setWindowTitle(AppConfig::productName());
    window.setMinimumSize(kMinimumWindowSize);
    window.resize(kInitialWindowSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred in the area left free by system bars: with 1440 x 900 available at the origin,
        // the top left corner comes to (336, 90).
        QRect frame(QPoint(), kInitialWindowSize);
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return QApplication::exec();
}
