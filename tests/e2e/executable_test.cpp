// The real executable on a display of the test's own: started with "--ui-testing" it shows the
// main window with the test board; quit and started again over the same store it keeps that
// board and makes no second one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <nlohmann/json.hpp>
#include <memory>
#include <set>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/secrets/user_defaults.h"
#include "e2e/x_display.h"
#include "shared/files.h"

namespace kelvra::test {
namespace {

// One application for the process, on the test's display, so the test can look at the screen.
QApplication& applicationOn(const QString& display) {
    static QApplication* app = nullptr;  // never destroyed: it lives until the process ends
    if (!app) {
        ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "kelvra_tests_e2e";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return *app;
}

// The whole screen as a PNG in $KELVRA_PNG_DIR (or the test's temporary folder); how many
// colours it shows.
std::size_t screenshot(const QString& name) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const char* chosen = std::getenv("KELVRA_PNG_DIR");
    const QString dir = chosen && *chosen ? QString::fromLocal8Bit(chosen)
                                          : QString::fromStdString(files::tempDirectory().string());
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    return colours.size();
}

// Starts the executable and waits until its start-up has opened a board (the tabs are stored).
std::unique_ptr<QProcess> launch(const QString& display, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(KELVRA_EXECUTABLE), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

bool activeBoardStored() {
    return UserDefaults::standard().value("workspace.activeBoardId").has_value();
}

void quit(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

TEST(ExecutableTest, StartsWithTheTestBoardAndKeepsItAcrossARestart) {
    XDisplay display;
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());

    auto first = launch(display.name(), {QStringLiteral("--ui-testing")});
    ASSERT_TRUE(QTest::qWaitFor([] { return activeBoardStored(); }, 30000)) << "the start-up task never opened a board";
    QTest::qWait(500);  // let the first frame reach the screen
    EXPECT_GT(screenshot(QStringLiteral("e2e-executable-first-start")), 20u) << "the screen shows no window";
    EXPECT_EQ(first->state(), QProcess::Running);
    quit(*first);

    auto second = launch(display.name(), {QStringLiteral("--ui-testing")});
    QTest::qWait(2000);
    EXPECT_EQ(second->state(), QProcess::Running);
    quit(*second);

    // The store, read once no copy of the application holds it.
    auto store = std::make_shared<PersistenceController>(PersistenceController::storeLocation({"--ui-testing"}));
    SqliteGraphRepository graphs(store);
    SqliteNodeRepository nodes(store);
    const auto boards = graphs.fetchAllGraphs();
    ASSERT_EQ(boards.size(), 1u) << "a restart makes no second test board";
    EXPECT_EQ(boards.front().title, "System Design");
    EXPECT_EQ(nodes.fetchChildren(*boards.front().rootNodeId).size(), 3u);
}

}  // namespace
}  // namespace kelvra::test
