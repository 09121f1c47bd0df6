// The main window as the application shell builds it over the container: what its canvas area
// hands to the views the container owns.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QScopeGuard>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell/application_shell.h"
#include "data/persistence/persistence_controller.h"
#include "data/services/secrets/app_settings_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/voice/voice_input_manager.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/palette/palette_controls.h"
#include "presentation/views/richtext/async_image_view.h"
#include "shared/files.h"
#include "support/file_text.h"
#include "support/png_grab.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

class ShellMainWindowTest : public ::testing::Test {
protected:
    ~ShellMainWindowTest() override {
        shell.reset();
        c.reset();
        settle();
    }

    // The shell's main window, shown, with the start-up task run (the sample board is loaded).
    QMainWindow* show() {
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        QMainWindow* window = shell->showMainWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 10000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return c->canvas.graphViewModel->currentGraph().has_value(); }, 10000))
            << "no board loaded";
        return window;
    }

    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c = harness.build();
    std::unique_ptr<ApplicationShell> shell;
};

// The palette button opens the real palette on the loaded board, and a choice in it is stored
// with that board.
TEST_F(ShellMainWindowTest, ThePaletteStoresAChoiceWithTheLoadedBoard) {
    QMainWindow* window = show();
    ASSERT_TRUE(c->canvas.graphViewModel->currentGraph());
    const Uuid board = c->canvas.graphViewModel->currentGraph()->id;
    auto* button = window->findChild<QAbstractButton*>(QStringLiteral("board-config-palette"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 5000));
    button->click();

    MenuPicker* style = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            style = window->findChild<MenuPicker*>(QStringLiteral("board-config-response-style"));
            return style && style->isVisible();
        },
        5000))
        << "the popover shows no palette";
    emit style->activated(0);  // "Short informative", as a choice in its menu sends it

    std::optional<BoardConfig> stored;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stored = c->stores.graphRepository->fetchGraph(board)->boardConfig;
            return stored && stored->aiResponseStyle;
        },
        5000))
        << "nothing stored";
    EXPECT_EQ(stored->aiResponseStyle, AIResponseStyle::shortInformative);
    // The canvas reads its board again after the write.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& shown = c->canvas.graphViewModel->currentGraph();
            return shown && shown->boardConfig &&
                   shown->boardConfig->aiResponseStyle == AIResponseStyle::shortInformative;
        },
        5000));
}

// A library that could not be opened is moved aside at the start and a new one takes its place;
// the main window says so from the start, naming the file it was kept as and its folder, and where
// a backup can be restored. A start whose library opens says nothing of the kind.
TEST_F(ShellMainWindowTest, ALibrarySetAsideAtTheStartIsToldInTheMainWindow) {
    const auto banner = [](QMainWindow* window) {
        return window->findChild<QWidget*>(QStringLiteral("library-set-aside-banner"));
    };
    QMainWindow* window = show();
    EXPECT_FALSE(banner(window)) << "the library opened";

    // The next run finds a table of the store gone, as a damaged file would have it.
    c->stores.persistenceController->runUnitOfWork(
        [](StoreContext& store) { store.execute("DROP TABLE Note"); });
    shell.reset();
    c = harness.rebuild(c);
    const auto moved = c->stores.persistenceController->setAsideFiles();
    ASSERT_FALSE(moved.empty()) << "the store was not set aside";
    const std::filesystem::path kept = moved.front();
    ASSERT_TRUE(std::filesystem::exists(kept));
    // The new library is empty: no board to wait for, only the start.
    shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
    window = shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 10000));
    QWidget* bar = banner(window);
    ASSERT_TRUE(bar) << "the main window says nothing of the library set aside";
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
    auto* text = bar->findChild<QLabel*>(QStringLiteral("library-set-aside-banner-message"));
    ASSERT_TRUE(text);
    const QString expected =
        QStringLiteral(
            "Your library could not be opened, so a new one was started. The old library was kept as "
            "\u201c%1\u201d in %2. You can restore a backup with Help \u203a Backups\u2026")
            .arg(QString::fromStdString(kept.filename().string()),
                 QString::fromStdString(dir.path().string()));
    EXPECT_EQ(text->text(), expected);
    EXPECT_TRUE(text->text().contains(QStringLiteral("store.broken-"))) << text->text().toStdString();
    EXPECT_EQ(bar->accessibleName(), expected);
    auto* dismiss = bar->findChild<QAbstractButton*>(QStringLiteral("library-set-aside-banner-dismiss"));
    ASSERT_TRUE(dismiss);
    // Whole and readable, its close button's focus ring shown, in both appearances and large text.
    dismiss->setFocus(Qt::TabFocusReason);
    for (const double scale : {1.0, 1.5}) {
        shell->design().accessibility().setTextScale(scale);
        // The bar grows with its wrapped text once the window has laid it out again.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return text->height() + 1 >= text->heightForWidth(text->width());
        })) << text->height()
            << " for " << text->heightForWidth(text->width());
        EXPECT_TRUE(
            grabInBothAppearances(shell->design(), bar, QStringLiteral("library-set-aside-%1").arg(scale))
                .focusRingChecked);
    }
    shell->design().accessibility().setTextScale(1.0);
    // It stays until the user dismisses it.
    dismiss->click();
    EXPECT_FALSE(bar->isVisible());
}

// A library that cannot be opened and is not set aside (saved by a newer version, a file that can't
// be written, a folder of another user) is left as it is, and the main window says so from the
// start in the bar a set-aside library is told in: why, in words the user can act on, and the file
// and its folder; an alert whose text reads whole in both appearances and large text.
TEST_F(ShellMainWindowTest, ALibraryThatCouldNotBeOpenedIsToldAndLeftAsItIs) {
    const bool superUser = ::geteuid() == 0;
    const struct {
        const char* name;
        bool runs;  // permissions do not bind the super-user; only the super-user gives folders away
        std::function<void(const std::filesystem::path& store)> spoil;
        std::function<void(const std::filesystem::path& store)> mend;  // so that the folder can go
        QString reason;
    } rows[] = {
        {"saved by a newer version", true,
         [](const std::filesystem::path& store) {
             PersistenceController(store).runUnitOfWork(
                 [](StoreContext& s) { s.execute("PRAGMA user_version = 100000"); });
         },
         [](const std::filesystem::path&) {},
         QStringLiteral(
             "The library was saved by a newer version of Kelvra and can't be opened by this one.")},
        {"a file that can't be written", !superUser,
         [](const std::filesystem::path& store) {
             std::filesystem::permissions(store, std::filesystem::perms::owner_read);
         },
         [](const std::filesystem::path& store) {
             std::filesystem::permissions(
                 store, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         },
         QStringLiteral("The library could not be opened: the file can't be written.")},
        {"a folder of another user", superUser,
         [](const std::filesystem::path& store) {
             ASSERT_EQ(::chown(store.parent_path().c_str(), 4242, -1), 0);
         },
         [](const std::filesystem::path& store) { ::chown(store.parent_path().c_str(), 0, -1); },
         QStringLiteral("The library could not be opened: its folder belongs to another user.")},
    };
    for (const auto& row : rows) {
        if (!row.runs) continue;
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = dir / row.name;
        const std::filesystem::path store = folder / "Kelvra.sqlite";
        files::ensurePrivateDirectory(folder);
        ShellHarness own{store};
        {
            // A library with a board in it.
            std::unique_ptr<DIContainer> first = own.build();
            ASSERT_FALSE(first->stores.persistenceController->loadFailure());
            first->stores.graphRepository->createGraph(
                KnowledgeGraphInfo::makeNew(Uuid::random(), "Oceans", std::chrono::system_clock::now()));
            first.reset();
            settle();
        }
        row.spoil(store);
        const std::string bytes = fileText(store);
        const auto written = std::filesystem::last_write_time(store);
        const auto entries = [&] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> before = entries();

        std::unique_ptr<DIContainer> second = own.build();
        ASSERT_TRUE(second->stores.persistenceController->loadFailure());
        auto secondShell = std::make_unique<ApplicationShell>(*second, LaunchOptions{});
        QMainWindow* window = secondShell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return secondShell->startupTask()->isFinished(); }, 10000));
        QWidget* bar = window->findChild<QWidget*>(QStringLiteral("library-set-aside-banner"));
        ASSERT_TRUE(bar) << "the main window says nothing of the library that could not be opened";
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
        auto* text = bar->findChild<QLabel*>(QStringLiteral("library-set-aside-banner-message"));
        ASSERT_TRUE(text);
        const QString expected =
            row.reason + QStringLiteral(
                             " It was left as it is: \u201cKelvra.sqlite\u201d in %1. Nothing can "
                             "be saved in this run.")
                             .arg(QString::fromStdString(folder.string()));
        EXPECT_EQ(text->text(), expected);
        EXPECT_EQ(bar->accessibleName(), expected);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(bar);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->role(), QAccessible::AlertMessage);
        auto* dismiss = bar->findChild<QAbstractButton*>(QStringLiteral("library-set-aside-banner-dismiss"));
        ASSERT_TRUE(dismiss);
        dismiss->setFocus(Qt::TabFocusReason);
        for (const double scale : {1.0, 1.5}) {
            secondShell->design().accessibility().setTextScale(scale);
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return text->height() + 1 >= text->heightForWidth(text->width());
            })) << text->height()
                << " for " << text->heightForWidth(text->width());
            EXPECT_TRUE(grabInBothAppearances(secondShell->design(), bar,
                                              QStringLiteral("library-left-%1-%2")
                                                  .arg(QString::fromLatin1(row.name).replace(u' ', u'-'))
                                                  .arg(scale))
                            .focusRingChecked);
        }
        secondShell->design().accessibility().setTextScale(1.0);
        dismiss->click();
        EXPECT_FALSE(bar->isVisible());

        // Nothing of the library was touched, also by the quit: no file went or was renamed, and
        // only the engine's journal files may have come, with nothing written to them.
        secondShell.reset();
        second.reset();
        settle();
        std::vector<std::string> after = entries();
        for (const char* journal : {"Kelvra.sqlite-wal", "Kelvra.sqlite-shm"}) {
            if (std::find(before.begin(), before.end(), journal) != before.end()) continue;
            const auto it = std::find(after.begin(), after.end(), journal);
            if (it == after.end()) continue;
            after.erase(it);
        }
        EXPECT_EQ(after, before);
        if (std::filesystem::exists(folder / "Kelvra.sqlite-wal")) {
            EXPECT_EQ(std::filesystem::file_size(folder / "Kelvra.sqlite-wal"), 0u)
                << "something was written to the library's journal";
        }
        EXPECT_TRUE(fileText(store) == bytes) << "the store file changed";
        EXPECT_EQ(std::filesystem::last_write_time(store), written);
        row.mend(store);
    }
}

// The top bar as a keyboard user meets it: Tab goes left to right, and every stop says what it is
// and shows that it has the focus.
TEST_F(ShellMainWindowTest, TheTopBarTabsLeftToRightThroughNamedStopsThatShowTheirFocus) {
    QMainWindow* window = show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* bar = window->findChild<QWidget*>(QStringLiteral("top-bar"));
    ASSERT_TRUE(bar);
    QAbstractButton* market = bar->findChild<QAbstractButton*>(QStringLiteral("nav-market"));
    ASSERT_TRUE(market);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->findChildren<QAbstractButton*>().size() > 4; }, 5000));
    market->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    for (QWidget* w = QApplication::focusWidget(); w && bar->isAncestorOf(w) && stops.size() < 40;
         w = QApplication::focusWidget()) {
        if (!stops.empty() && w == stops.front()) break;
        stops.push_back(w);
        QTest::keyClick(w, Qt::Key_Tab);
    }
    ASSERT_GE(stops.size(), 5u)
        << "Market, the open board's tab, \"+\", Teach Me and the account menu at least";
    int lastX = -1;
    for (QWidget* stop : stops) {
        SCOPED_TRACE(stop->objectName().toStdString() + " / " + stop->metaObject()->className());
        const int x = stop->mapTo(bar, QPoint()).x();
        EXPECT_GT(x, lastX) << "left to right";
        lastX = x;
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(stop);
        ASSERT_TRUE(heard);
        EXPECT_FALSE(heard->text(QAccessible::Name).trimmed().isEmpty()) << "a stop without a name";
        stop->setFocus(Qt::TabFocusReason);
        const QImage focused = stop->grab().toImage();
        window->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = stop->grab().toImage();
        EXPECT_NE(focused, unfocused) << "no focus ring";
    }
}

// The library's tour row follows the application's tour: absent while it runs, offered once it
// is over, and choosing it starts the tour again.
TEST_F(ShellMainWindowTest, TheLibrarysTourRowFollowsTheTour) {
    QMainWindow* window = show();
    auto* row = window->findChild<QAbstractButton*>(QStringLiteral("sidebar-tour"));
    ASSERT_NE(row, nullptr);
    auto& tour = *c->workspace.onboardingViewModel;
    tour.reset();
    EXPECT_FALSE(row->isVisibleTo(window));
    tour.complete();
    ASSERT_TRUE(row->isVisibleTo(window));
    EXPECT_EQ(row->text(), "Take the tour");
    row->click();
    EXPECT_EQ(tour.tipIndex(), 0);
    EXPECT_FALSE(tour.isDismissed());
    EXPECT_FALSE(row->isVisibleTo(window));
}

// The images of a concept's explanation are as wide as the detail panel less 40, the panel's
// own width being what its Concept tab is given, at first and after each resize.
TEST_F(ShellMainWindowTest, ExplanationImagesFollowTheDetailPanelsWidth) {
    show();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    const Uuid id = nodes.front().id;
    const std::string picture = "data:image/png;base64,iVBORw0KGgo=";
    c->canvas.viewportModel->setSelectedNodeId(std::nullopt);  // the start may have selected it already
    c->stores.nodeRepository->modify(id,
                                     [&](NodeInfo& n) { n.content = "A picture:\n\n![a](" + picture + ")"; });
    c->canvas.viewportModel->setSelectedNodeId(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return c->selectedConcept.selection->nodeId() == id && c->selectedConcept.selection->content();
        },
        10000));
    QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
    ASSERT_NE(window, nullptr);
    auto* panel = window->findChild<NodeDetailPanel*>();
    ASSERT_NE(panel, nullptr);
    AsyncImageView* image = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            image = panel->findChild<AsyncImageView*>();
            return image != nullptr;
        },
        10000))
        << "the explanation shows no image";
    for (int width : {0, 620}) {
        if (width) window->resize(width + (window->width() - panel->width()), window->height());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                image = panel->findChild<AsyncImageView*>();
                return image && image->options().maxWidth == panel->width() - 40;
            },
            5000))
            << "panel " << panel->width() << ", image limit "
            << (image && image->options().maxWidth ? *image->options().maxWidth : -1);
    }
}

// The explanation's Audio action narrates the loaded concept: without a speech key the narration
// ends failed with the missing-key text, and nothing is asked of the network.
TEST_F(ShellMainWindowTest, TheExplanationsAudioActionNarratesTheConcept) {
    show();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    const Uuid id = nodes.front().id;
    c->canvas.viewportModel->setSelectedNodeId(std::nullopt);
    c->stores.nodeRepository->modify(id, [&](NodeInfo& n) { n.content = "Something to narrate."; });
    c->canvas.viewportModel->setSelectedNodeId(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return c->selectedConcept.selection->nodeId() == id && c->selectedConcept.selection->content();
        },
        10000));
    QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
    ASSERT_NE(window, nullptr);
    QAbstractButton* audio = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            audio = window->findChild<QAbstractButton*>(QStringLiteral("concept-generate-audio"));
            return audio && audio->isEnabled();
        },
        10000));
    audio->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& node = c->selectedConcept.selection->node();
            return node && node->audioStatus == MediaStatus::failed;
        },
        10000));
    ASSERT_TRUE(c->selectedConcept.mediaModel->audioErrorMessage());
    EXPECT_NE(c->selectedConcept.mediaModel->audioErrorMessage()->find("No API key"), std::string::npos);
    EXPECT_EQ(c->stores.nodeRepository->fetch(id)->audioStatus, MediaStatus::failed);

    // The tab's narration slot shows the failure with the model's text; Dismiss clears it.
    QWidget* failed = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            failed = window->findChild<QWidget*>(QStringLiteral("audio-failed"));
            return failed && failed->isVisible();
        },
        10000));
    auto* message = failed->findChild<QLabel*>(QStringLiteral("audio-failed-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("No API key")));
    failed->findChild<QAbstractButton*>(QStringLiteral("audio-dismiss"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& node = c->selectedConcept.selection->node();
            return node && node->audioStatus == MediaStatus::none &&
                   window->findChild<QWidget*>(QStringLiteral("audio-failed")) == nullptr;
        },
        10000));
    EXPECT_EQ(c->stores.nodeRepository->fetch(id)->audioStatus, MediaStatus::none);
}

// The dictation permissions are read, and the videos still being made at the last quit are taken
// over, once the main window has painted after the start-up task's last step (the first board on
// the screen), never before: the read opens the sound system, which that paint does not need.
TEST_F(ShellMainWindowTest, PendingVideosAreTakenOverOnlyAfterTheBoardIsPainted) {
    // The main window's paints after the start-up task's end.
    struct Paints : QObject {
        QPointer<QWidget> window;
        bool started = false;  // the task has ended
        std::atomic<int> afterEnd{0};
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (started && event->type() == QEvent::Paint && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->window() == window)
                ++afterEnd;
            return false;
        }
    } paints;
    QCoreApplication::instance()->installEventFilter(&paints);
    std::atomic<int> resumes{0};
    std::atomic<int> paintsSeenByResume{-1};
    c->resumePendingVideoJobs = [&](const VideoComposeOptions&, std::stop_token) {
        paintsSeenByResume = paints.afterEnd.load();
        ++resumes;
    };
    // A recognizer that notes how many such paints came before its permissions were read.
    struct Permissions final : VoiceRecognition {
        const Paints* paints = nullptr;
        mutable std::vector<int> paintsSeenByRead;
        bool isSupported() const override { return true; }
        VoiceAuthorization authorizationStatus() const override {
            paintsSeenByRead.push_back(paints->afterEnd.load());
            return VoiceAuthorization::authorized;
        }
        VoiceAuthorization requestAuthorization() override { return VoiceAuthorization::authorized; }
        VoiceHandle start(std::function<void(std::string)>) override {
            throw VoiceError(VoiceError::Kind::notAvailable);
        }
    };
    auto permissions = std::make_shared<Permissions>();
    permissions->paints = &paints;
    c->media.voiceRecognition = permissions;
    shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
    QObject::connect(shell.get(), &ApplicationShell::startupFinished, &paints,
                     [&] { paints.started = true; });
    paints.window = shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumes.load() > 0; }, 10000)) << "never taken over";
    ASSERT_TRUE(c->canvas.graphViewModel->currentGraph().has_value());
    EXPECT_GT(paintsSeenByResume.load(), 0) << "taken over before the board was painted";
    ASSERT_EQ(permissions->paintsSeenByRead.size(), 1u) << "the permissions are read once";
    EXPECT_GT(permissions->paintsSeenByRead.front(), 0) << "read before the board was painted";
    EXPECT_EQ(c->media.voiceManager->status(), VoiceAuthorization::authorized);
    // Later paints take nothing over again (the container's end waits for its launch work).
    paints.window->repaint();
    QCoreApplication::sendPostedEvents();
    shell.reset();
    c.reset();
    EXPECT_EQ(resumes.load(), 1);
    EXPECT_EQ(permissions->paintsSeenByRead.size(), 1u);
}

// The windows' icon is looked up once the first board is painted, not before: the lookup reads
// the icon themes' indexes, which the board's first paint does not need.
TEST_F(ShellMainWindowTest, TheWindowsIconIsSetOnceTheBoardIsPainted) {
    // An icon theme that has the application's icon: the compiled-in one is the application's alone.
    TempDir icons;
    std::filesystem::create_directories(icons / "test-theme/16x16/apps");
    files::writeAtomically(
        icons / "test-theme/index.theme",
        "[Icon Theme]\nName=Test\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    QPixmap drawn(16, 16);
    drawn.fill(Qt::darkCyan);
    ASSERT_TRUE(drawn.save(QString::fromStdString((icons / "test-theme/16x16/apps/kelvra.png").string())));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString(icons.path().string())});
    QIcon::setThemeName(QStringLiteral("test-theme"));
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeName(themeName);
        QIcon::setThemeSearchPaths(searchPaths);
    });
    QApplication::setWindowIcon(QIcon());

    shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
    bool nullWhenFinished = false;
    QObject::connect(shell.get(), &ApplicationShell::startupFinished, shell.get(),
                     [&] { nullWhenFinished = QApplication::windowIcon().isNull(); });
    QMainWindow* window = shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 10000));
    EXPECT_TRUE(nullWhenFinished) << "looked up before the board was painted";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::windowIcon().isNull(); }, 10000));
    EXPECT_FALSE(window->windowIcon().isNull()) << "the shown window takes the icon";

    // A call when the application has an icon leaves it as it is.
    const QIcon own(QPixmap(16, 16));
    QApplication::setWindowIcon(own);
    ApplicationShell::setApplicationIcon();
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), own.cacheKey());
}

// What the main window shows when it first comes on screen, noted at its first show.
struct FirstShow : QObject {
    bool seen = false;
    std::size_t concepts = 0;
    bool tourHidden = false;
    bool quizzes = true;
    DIContainer* c = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen && event->type() == QEvent::Show &&
            watched->objectName() == QStringLiteral("main-window")) {
            seen = true;
            concepts = c->canvas.graphViewModel->allNodes().size();
            tourHidden = c->workspace.onboardingViewModel->isDismissed();
            quizzes = c->settings.settingsManager->settings().quizzesEnabled;
        }
        return false;
    }
};

// A board of a root and `children` concepts, opened as the active tab of the last run.
Uuid storeOpenBoard(DIContainer& c, int children) {
    const TimePoint now = SystemTimeSource::shared().now();
    NodeInfo root = NodeInfo::makeNew("Cells", std::nullopt, 0, now);
    std::vector<NodeInfo> nodes{root};
    for (int i = 0; i < children; ++i)
        nodes.push_back(NodeInfo::makeNew("Part " + std::to_string(i), root.id, 1, now));
    const auto board = KnowledgeGraphInfo::makeNew(root.id, "Cells", now);
    c.stores.graphRepository->createGraph(board);
    c.stores.nodeRepository->bulkCreateNodes(nodes);
    c.workspace.manager->open(board.id);
    return board.id;
}

// The main window comes on screen with its first paint showing what the last run left: the board
// (read while the window was made), the tour and the settings, not the defaults they replace.
TEST_F(ShellMainWindowTest, TheWindowComesOnScreenWithTheBoardTheTourAndTheSettingsInPlace) {
    const Uuid board = storeOpenBoard(*c, 30);
    c->workspace.onboardingViewModel->hideTour();  // stored: the tour hidden
    c->workspace.onboardingViewModel->setDismissed(false);
    AppSettings stored;
    stored.quizzesEnabled = false;
    AppSettingsStore::save(stored);

    FirstShow first;
    first.c = c.get();
    QCoreApplication::instance()->installEventFilter(&first);
    QMainWindow* window = show();
    QCoreApplication::instance()->removeEventFilter(&first);
    ASSERT_TRUE(first.seen);
    EXPECT_EQ(first.concepts, 31u);
    EXPECT_TRUE(first.tourHidden);
    EXPECT_FALSE(first.quizzes);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(c->canvas.graphViewModel->activeBoardId(), board);
}

// A start-up held up (here: the store busy with another unit of work) leaves the window off the
// screen for a second at most; the board follows once the store answers.
TEST_F(ShellMainWindowTest, AStartUpHeldUpShowsTheWindowAfterASecondAndTheBoardLater) {
    storeOpenBoard(*c, 3);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, release = false;
    std::thread holder([&] {
        c->stores.persistenceController->runUnitOfWork([&](StoreContext&) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    bool released = false;
    const auto releaseStore = [&] {
        if (released) return;
        released = true;
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        holder.join();
    };
    const auto atEnd = qScopeGuard(releaseStore);

    shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
    QElapsedTimer shown;
    shown.start();
    QMainWindow* window = shell->showMainWindow();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    EXPECT_GE(shown.elapsed(), StartupTask::kShowLimit.count() - 50);
    EXPECT_FALSE(shell->startupTask()->isFinished());
    EXPECT_TRUE(c->canvas.graphViewModel->allNodes().empty());

    releaseStore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->canvas.graphViewModel->allNodes().size() == 4u; }, 10000));
}

}  // namespace
}  // namespace kelvra::test
