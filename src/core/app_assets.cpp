/*
 * Finds bundled assets by key, either opening one or listing them all. Both paths build on the
 * same root, the resource root or the directory a test has set, so the keys listed are the ones
 * that can be opened.
 */
#include "core/app_assets.h"

#include "core/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace {
QString& testRoot() {
    static QString root;
    return root;
}

// Where key "assets/…" lives: ":/assets/…" in the resources.
QString root() {
    return testRoot().isEmpty() ? QStringLiteral(":") : testRoot();
}
}  // namespace

std::optional<QByteArray> AppAssets::read(const QString& key) {
    QFile file(root() + u'/' + key);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

QStringList AppAssets::keys() {
    const QString base = root();
    const QString assets = base + QStringLiteral("/assets");
    if (!QDir(assets).exists()) throw FileSystemError(QStringLiteral("no asset list at ") + assets);
    QStringList keys;
    // Cutting the base and its slash leaves the key: with base ":" the path ":/assets/a.json"
    // loses two characters and becomes "assets/a.json".
    QDirIterator it(assets, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) keys.append(it.next().mid(base.size() + 1));
    std::sort(keys.begin(), keys.end());
    return keys;
}

void AppAssets::setRootForTesting(const QString& directory) {
    testRoot() = directory;
}
