#pragma once

// The pictures of the screenshot programs: written under their names to the build folder's
// screenshots, VARDELO_SCREENSHOT_DIR (set for those programs only).

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace vardelo::testing {

// Where the picture of that name goes; the folder is made.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(VARDELO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Writes the picture; an empty one, or one that cannot be written, fails the test.
inline void saveScreenshot(const QImage& shot, const QString& name) {
    const QString path = screenshotPath(name);
    EXPECT_FALSE(shot.isNull()) << path.toStdString();
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

// What the widget paints.
inline void saveScreenshot(QWidget* widget, const QString& name) { saveScreenshot(widget->grab().toImage(), name); }

}  // namespace vardelo::testing
