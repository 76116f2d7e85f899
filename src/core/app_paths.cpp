#include "core/app_paths.h"

#include <QStandardPaths>

namespace {
constexpr char kSupportDirVariable[] = "VESK_APP_SUPPORT_DIR";

QString& supportDirOverride() {
    static QString path;
    return path;
}
}  // namespace

QString AppPaths::applicationSupportDirectory() {
    if (!supportDirOverride().isEmpty()) return supportDirOverride();
    const QString fromEnvironment = qEnvironmentVariable(kSupportDirVariable);
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void AppPaths::setApplicationSupportDirectory(const QString& path) {
    supportDirOverride() = path;
}
