#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "presentation/design/design_environment.h"
#include "shared/files.h"

namespace kelvra::test {

// Grabs `widget` in the light and the dark appearance of `design` as "<name>-light.png" and
// "<name>-dark.png", into $KELVRA_PNG_DIR when that is set (to look at them), else into the
// test's temporary folder. Fails the test unless each file was written and reads back as a
// picture of the widget's size with more than one colour in it. Puts the appearance back as it
// was. Returns the paths, light first.
inline std::vector<QString> grabInBothAppearances(DesignEnvironment& design, QWidget* widget,
                                                  const QString& name) {
    const char* chosen = std::getenv("KELVRA_PNG_DIR");
    const QString dir =
        chosen && *chosen ? QString::fromLocal8Bit(chosen)
                          : QString::fromStdString(files::tempDirectory().string()) + QStringLiteral("/png");
    QDir().mkpath(dir);
    const bool wasDark = design.darkAppearance();
    std::vector<QString> paths;
    for (bool dark : {false, true}) {
        design.setDarkAppearance(dark);
        widget->repaint();
        const QString path = dir + QLatin1Char('/') + name +
                             (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        QFile::remove(path);
        const QImage grabbed = widget->grab().toImage();
        EXPECT_TRUE(grabbed.save(path)) << path.toStdString();
        paths.push_back(path);

        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
        const QImage written(path);
        EXPECT_FALSE(written.isNull()) << path.toStdString();
        EXPECT_EQ(written.size(), grabbed.size()) << path.toStdString();
        bool varied = false;
        for (int y = 0; y < written.height() && !varied; ++y) {
            for (int x = 0; x < written.width() && !varied; ++x)
                varied = written.pixel(x, y) != written.pixel(0, 0);
        }
        EXPECT_TRUE(varied) << path.toStdString() << " is one flat colour";
    }
    design.setDarkAppearance(wasDark);
    return paths;
}

}  // namespace kelvra::test
