// A bare Qt window: shown, painted once, and the process ends.

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    window.grab();
    std::_Exit(0);
}
