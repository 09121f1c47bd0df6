// The real executable on a display of the test's own: started with "--ui-testing" it shows the
// main window with the test board, without having opened libcurl (a first window makes no
// request); quit and started again over the same store it keeps that board and makes no second
// one.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/secrets/user_defaults.h"
#include "e2e/app_runs.h"
#include "e2e/screen.h"
#include "e2e/x_display.h"

namespace kelvra::test {
namespace {

// The files a running process has mapped.
std::string mappedFiles(qint64 pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

bool activeBoardStored() {
    return UserDefaults::standard().value("workspace.activeBoardId").has_value();
}

TEST(ExecutableTest, StartsWithTheTestBoardAndKeepsItAcrossARestart) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());

    auto first = launchExecutable(display.name(), {QStringLiteral("--ui-testing")});
    ASSERT_TRUE(QTest::qWaitFor([] { return activeBoardStored(); }, 30000))
        << "the start-up task never opened a board";
    // The window reaches the screen some time after the board is stored (longer on a busy machine).
    EXPECT_TRUE(
        QTest::qWaitFor([] { return screenshot(QStringLiteral("e2e-executable-first-start")) > 20u; }, 30000))
        << "the screen shows no window";
    EXPECT_EQ(first->state(), QProcess::Running);
    const std::string mapped = mappedFiles(first->processId());
    EXPECT_NE(mapped.find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(mapped.find("libcurl"), std::string::npos) << "the start opened libcurl";
    endProcess(*first);

    auto second = launchExecutable(display.name(), {QStringLiteral("--ui-testing")});
    QTest::qWait(2000);
    EXPECT_EQ(second->state(), QProcess::Running);
    endProcess(*second);

    // The store, read once no copy of the application holds it.
    auto store = std::make_shared<PersistenceController>(PersistenceController::storeLocation(true));
    SqliteGraphRepository graphs(store);
    SqliteNodeRepository nodes(store);
    const auto boards = graphs.fetchAllGraphs();
    ASSERT_EQ(boards.size(), 1u) << "a restart makes no second test board";
    EXPECT_EQ(boards.front().title, "System Design");
    EXPECT_EQ(nodes.fetchChildren(*boards.front().rootNodeId).size(), 3u);
}

}  // namespace
}  // namespace kelvra::test
