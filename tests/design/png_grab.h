#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QWidget>
#include <cstdlib>

#include "presentation/design/design_environment.h"
#include "shared/files.h"

namespace kelvra::test {

// Grabs `widget` in the light and the dark appearance as "<name>-light.png" and
// "<name>-dark.png" under the test's temporary folder, and copies them to $KELVRA_PNG_DIR
// when that is set (to look at them). Returns the light image's path.
inline QString grabInBothAppearances(QWidget* widget, const QString& name) {
    const QString dir = QString::fromStdString(files::tempDirectory().string()) + QStringLiteral("/png");
    QDir().mkpath(dir);
    const char* copyTo = std::getenv("KELVRA_PNG_DIR");
    QString lightPath;
    for (bool dark : {false, true}) {
        DesignEnvironment::instance().setDarkAppearance(dark);
        widget->repaint();
        const QString file = name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        const QString path = dir + QLatin1Char('/') + file;
        widget->grab().save(path);
        if (!dark) lightPath = path;
        if (copyTo && *copyTo) {
            QDir().mkpath(QString::fromLocal8Bit(copyTo));
            const QString target = QString::fromLocal8Bit(copyTo) + QLatin1Char('/') + file;
            QFile::remove(target);
            QFile::copy(path, target);
        }
    }
    DesignEnvironment::instance().setDarkAppearance(false);
    return lightPath;
}

}  // namespace kelvra::test
