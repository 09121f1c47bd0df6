#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/temp_home.h"

// Widget tests run offscreen with one QApplication for the process.
int main(int argc, char** argv) {
    kelvra::test::installProcessHome();
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
