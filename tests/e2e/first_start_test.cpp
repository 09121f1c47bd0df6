// A first start on a real X server with a window manager, as a new user meets it: the key
// notice in the main window, Settings opened from it, the detail window of a concept and a quiz
// taken half-way, and the card menu at the right edge of the canvas. Windows open whole on the
// screen and carry their titles as written. Run with KELVRA_APPEARANCE and KELVRA_TEXT_SCALE to
// grab each look (PNGs into $KELVRA_PNG_DIR).

#include <QAbstractButton>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "data/persistence/persistence_controller.h"
#include "domain/repositories/api_key_store.h"
#include "e2e/screen.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/card_menu_popup.h"
#include "presentation/views/canvas/node_card.h"
#include "presentation/views/main_window/single_windows.h"
#include "shared/json_read.h"
#include "support/growing_fixture.h"
#include "support/in_memory_key_store.h"
#include "support/quiz_reply.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

// "-light-1.0", "-dark-1.5": the look this run was started in, for the PNG names.
QString lookSuffix() {
    const char* appearance = std::getenv("KELVRA_APPEARANCE");
    const char* scale = std::getenv("KELVRA_TEXT_SCALE");
    return QStringLiteral("-%1-%2").arg(QString::fromLatin1(appearance && *appearance ? appearance : "light"),
                                        QString::fromLatin1(scale && *scale ? scale : "1.0"));
}

// The title the window manager shows for a window (its _NET_WM_NAME), read with xprop.
QString shownTitle(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-display"), sharedDisplay().name(), QStringLiteral("-id"),
                 QString::number(window->winId()), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000)) return QStringLiteral("<xprop did not answer>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    if (out.isEmpty())
        return QStringLiteral("<xprop: %1>").arg(QString::fromUtf8(xprop.readAllStandardError()).trimmed());
    const auto first = out.indexOf(QLatin1Char('"'));
    const auto last = out.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : out;
}

// The window's frame (title bar included) lies whole on the screen it is on.
void expectWholeOnScreen(QWidget* window, const char* name) {
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << name << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
        << " on " << screen.width() << "x" << screen.height();
}

void press(QWidget* widget) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->isVisible() && widget->isEnabled(); }, 10000));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

template <class T = QWidget>
T* awaitShown(QWidget* root, const char* name) {
    T* found = nullptr;
    const bool ok = QTest::qWaitFor(
        [&] {
            return root && (found = root->findChild<T*>(QString::fromLatin1(name))) && found->isVisible();
        },
        10000);
    EXPECT_TRUE(ok) << name << " never showed";
    return ok ? found : nullptr;
}

TEST(FirstStartTest, ANewUsersWindowsOnTheScreen) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());
    ApplicationShell::setApplicationIdentity();
    FakeChatService service;
    ::setenv("KELVRA_OPENAI_BASE_URL", service.baseUrl().c_str(), 1);
    const QString look = lookSuffix();

    TempDir dir;
    DIContainer::Environment env;
    env.application = qApp;
    env.providerKeys = std::make_shared<InMemoryKeyStore>();
    env.signInKeys = std::make_shared<InMemoryKeyStore>();
    auto container =
        std::make_unique<DIContainer>(std::make_shared<PersistenceController>(dir / "store.sqlite"), env);
    auto shell = std::make_unique<ApplicationShell>(*container, LaunchOptions{});
    QMainWindow* main = shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    GraphViewModel& graph = *container->canvas.graphViewModel;
    CanvasViewportModel& canvasModel = *container->canvas.viewportModel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !graph.allNodes().empty(); }, 20000)) << "no sample board";
    expectWholeOnScreen(main, "the main window");
    EXPECT_EQ(shownTitle(main), QStringLiteral("Kelvra"));

    // The first start without a key says what to do.
    QWidget* banner = awaitShown(main, "provider-key-banner");
    ASSERT_TRUE(banner);
    QCoreApplication::processEvents();
    screenshot(QStringLiteral("first-start") + look);

    // Settings from the notice: over the main window, on the tab where the key goes.
    press(banner->findChild<QAbstractButton*>(QStringLiteral("provider-key-banner-open-settings")));
    QWidget* settings = shell->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings->findChild<QWidget*>(QStringLiteral("api-key-field-openai")); }));
    QCoreApplication::processEvents();
    expectWholeOnScreen(settings, "Settings");
    EXPECT_EQ(shownTitle(settings), QStringLiteral("Settings"));
    screenshot(QStringLiteral("settings") + look);
    container->ai.keychain->saveAPIKey("sk-first-start", "openai");
    settings->close();

    // A concept's detail window, titled as written, and a quiz taken half-way.
    const NodeInfo root = *std::find_if(graph.allNodes().begin(), graph.allNodes().end(),
                                        [](const NodeInfo& n) { return !n.parentId; });
    canvasModel.setSelectedNodeId(root.id);
    QWidget* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (detail = shell->windows().window(QStringLiteral("detail-panel"))) && detail->isVisible();
        },
        10000))
        << "no detail window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(detail));
    expectWholeOnScreen(detail, "the detail window");
    // The title follows the concept's read, which may end after the window shows.
    const QString detailTitle = QStringLiteral("Kelvra: ") + QString::fromStdString(root.title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitle(detail) == detailTitle; }, 10000))
        << "the detail window reads \"" << shownTitle(detail).toStdString() << "\"";
    ConceptLoader& detailModel = *container->selectedConcept.conceptLoader;
    detailModel.setSelectedTab(DetailTab::quiz);
    const ConceptQuizModel& quiz = *container->selectedConcept.quizModel;
    service.enqueueStream(streamedText(quizReply(3)));
    press(awaitShown(detail, "quiz-generate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return quiz.quizSet().has_value(); }, 20000)) << "no quiz";
    press(awaitShown(detail, "quiz-option-1"));
    press(awaitShown(detail, "quiz-next"));
    press(awaitShown(detail, "quiz-option-2"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return quiz.quizSet() && quiz.quizSet()->attempt.size() > 1 &&
                   quiz.quizSet()->attempt[1].has_value();
        },
        10000));
    QCoreApplication::processEvents();
    screenshot(QStringLiteral("quiz-midway") + look);
    detail->close();

    // The card menu of a card at the right edge of the canvas stays inside it.
    auto* canvas = main->findChild<CanvasScrollHost*>(QStringLiteral("canvas"));
    ASSERT_TRUE(canvas);
    NodeCard* rightmost = nullptr;
    for (NodeCard* card : canvas->findChildren<NodeCard*>())
        if (card->isVisible() && (!rightmost || card->x() > rightmost->x())) rightmost = card;
    ASSERT_TRUE(rightmost);
    QScrollBar* bar = canvas->horizontalScrollBar();
    const auto roomRight = [&] {
        return canvas->viewport()->width() -
               rightmost->mapTo(canvas->viewport(), QPoint(rightmost->width(), 0)).x();
    };
    bar->setValue(bar->value() + 30 - roomRight());
    QCoreApplication::processEvents();
    ASSERT_LT(roomRight(), CardMenuPopup::kWidth + 4) << "the card does not stand at the right edge";
    QTest::mouseClick(rightmost, Qt::LeftButton, {}, rightmost->chevronRect().center());
    auto* menu = awaitShown<CardMenuPopup>(main, "card-menu-popup");
    ASSERT_TRUE(menu);
    const QRect at(menu->mapTo(canvas->viewport(), QPoint()), menu->size());
    EXPECT_TRUE(canvas->viewport()->rect().contains(at)) << "the card menu is cut at the canvas edge";
    QCoreApplication::processEvents();
    screenshot(QStringLiteral("card-menu-right-edge") + look);

    shell.reset();
    container.reset();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace
}  // namespace kelvra::test
