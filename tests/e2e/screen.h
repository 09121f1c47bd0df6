#pragma once

// The display and the application the end-to-end tests share in one process, and screenshots of
// the whole screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <memory>
#include <set>

#include "e2e/x_display.h"
#include "shared/files.h"

namespace kelvra::test {

// One display for the process, up until the process ends.
inline XDisplay& sharedDisplay() {
    static XDisplay display;
    return display;
}

// One application for the process, on the test's display.
inline QApplication& applicationOn(const QString& display) {
    // Never destroyed: the application lives until the process ends, after every test.
    static QApplication* app = nullptr;
    if (!app) {
        ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "kelvra_tests_e2e";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Kelvra"));
    }
    return *app;
}

// The whole screen as "<name>.png" in $KELVRA_PNG_DIR (or the test's temporary folder); answers
// how many colours a sample of it shows.
inline std::size_t screenshot(const QString& name) {
    // What a change just asked for (a layout, then the paints it leads to) is on screen first.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const char* chosen = std::getenv("KELVRA_PNG_DIR");
    const QString dir = chosen && *chosen ? QString::fromLocal8Bit(chosen)
                                          : QString::fromStdString(files::tempDirectory().string());
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace kelvra::test
