#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <cstdlib>

#include "presentation/tasks/shared_pool.h"
#include "support/temp_home.h"
#include "support/test_isolation.h"

namespace {

// Nothing a test leaves queued (objects handed to deleteLater, posted events of objects that
// outlive it) runs during the next test.
class DrainEventsAfterEachTest final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

}  // namespace

// Widget tests run offscreen with one QApplication for the process.
int main(int argc, char** argv) {
    kelvra::test::installProcessHome();
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // As the application has it: the tests hold answers of several requests at once.
    kelvra::widenSharedPool();
    ::testing::InitGoogleTest(&argc, argv);
    kelvra::test::installPerTestIsolation();
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventsAfterEachTest);
    return RUN_ALL_TESTS();
}
