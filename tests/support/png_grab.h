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
#include "support/picture_checks.h"

namespace kelvra::test {

// What grabInBothAppearances found to check in the pictures.
struct GrabbedPictures {
    std::vector<QString> paths;  // light first
    int labelsChecked = 0;       // labels per appearance
    bool focusRingChecked = false;
};

// Grabs `widget` in the light and the dark appearance of `design` as "<name>-light.png" and
// "<name>-dark.png", into $KELVRA_PNG_DIR when that is set (to look at them), else into the
// test's temporary folder, and checks in each appearance what a user would see wrong: every
// visible label's text fits and keeps 4.5:1 contrast against what is behind it, and a focused
// button shows its ring (support/picture_checks.h). Fails the test when a picture has nothing
// of that to check, unless `otherChecksMade` (the test asserts on the picture itself), and
// unless each file was written and reads back as a picture of the widget's size with more than
// one colour in it. Puts the appearance back as it was.
inline GrabbedPictures grabInBothAppearances(DesignEnvironment& design, QWidget* widget, const QString& name,
                                             bool otherChecksMade = false) {
    const char* chosen = std::getenv("KELVRA_PNG_DIR");
    const QString dir =
        chosen && *chosen ? QString::fromLocal8Bit(chosen)
                          : QString::fromStdString(files::tempDirectory().string()) + QStringLiteral("/png");
    QDir().mkpath(dir);
    const bool wasDark = design.darkAppearance();
    GrabbedPictures out;
    for (bool dark : {false, true}) {
        design.setDarkAppearance(dark);
        widget->repaint();
        const QString path = dir + QLatin1Char('/') + name +
                             (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        QFile::remove(path);
        const QImage grabbed = widget->grab().toImage();
        EXPECT_TRUE(grabbed.save(path)) << path.toStdString();
        out.paths.push_back(path);
        const std::string what =
            (name + (dark ? QStringLiteral(" (dark)") : QStringLiteral(" (light)"))).toStdString();
        out.labelsChecked = expectLegibleLabels(widget, grabbed, what);
        out.focusRingChecked = expectFocusRingShown(widget, what);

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
    EXPECT_TRUE(otherChecksMade || out.labelsChecked > 0 || out.focusRingChecked)
        << name.toStdString() << ": the picture shows no label and no focused button to check";
    return out;
}

}  // namespace kelvra::test
