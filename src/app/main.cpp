#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstring>

#include "shared/files.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvra %s\n", KELVRA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvra");
    QLabel label(QString("Kelvra %1\nData folder: %2")
                     .arg(KELVRA_VERSION)
                     .arg(QString::fromStdString((kelvra::files::dataHome() / std::string(kelvra::files::kBundleIdentifier)).string())));
    label.setMargin(24);
    label.show();
    return app.exec();
}
