#pragma once

// Screenshots of the screen tests: a grab of the window saved under the
// build's screenshot directory, with a check that something was drawn and
// the layout check of every state pictured.
#include <gtest/gtest.h>
#include "support/build_paths.h"
#include "support/layout_check.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

// Saves `window` as "<screenshot dir>/<fileName>.png"; fails when it cannot
// be written, shows fewer than 21 colours on a 3 px grid (an empty grab) or
// breaks a rule of the layout check (the state named by `fileName`).
inline void saveScreenshot(QWidget* window, const QString& fileName) {
    const QString folder = buildpaths::screenshotDir();
    QDir().mkpath(folder);
    const QImage image = window->grab().toImage();
    const QString file = folder + u'/' + fileName + QStringLiteral(".png");
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << fileName.toStdString() << " looks empty";
    expectSoundLayout(window, fileName);
}
