// One copy per store: a later launch hands its arguments to the running copy, whatever the
// environment of either launch; another store has its own copy; another user is neither handed
// to nor taken from; and a launch that cannot own the store says so at start and builds nothing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/shell/run_application.h"
#include "app/shell/single_instance.h"
#include "data/persistence/persistence_controller.h"
#include "support/shell_fixture.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

// A name of the test's own: the name of a store in a fresh folder.
QString freshName(const TempDir& dir) {
    return SingleInstance::nameFor(dir / "Kelvra.sqlite");
}

TEST(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheRunningCopy) {
    TempDir dir;
    const QString name = freshName(dir);
    SingleInstance running(name);
    EXPECT_FALSE(running.handOver({QStringLiteral("kelvra")}, 200)) << "nobody runs yet";
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activated);

    SingleInstance later(name);
    EXPECT_TRUE(later.handOver(
        {QStringLiteral("kelvra"), QStringLiteral("--ui-testing"), QString::fromUtf8("Bäume")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
    EXPECT_EQ(
        activated.at(0).at(0).toStringList(),
        (QStringList{QStringLiteral("kelvra"), QStringLiteral("--ui-testing"), QString::fromUtf8("Bäume")}));
    EXPECT_FALSE(later.listen()) << "a second copy never takes the name from a running one";
}

TEST(SingleInstanceTest, OnceTheRunningCopyEndsTheNextLaunchTakesItsPlace) {
    TempDir dir;
    const QString name = freshName(dir);
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(first->listen());
    first.reset();

    SingleInstance next(name);
    EXPECT_FALSE(next.handOver({}, 200)) << "nothing left behind answers";
    ASSERT_TRUE(next.listen());
    QSignalSpy activated(&next, &SingleInstance::activated);
    EXPECT_TRUE(SingleInstance(name).handOver({QStringLiteral("kelvra")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
}

// A launch handing over more than a launch's arguments is cut off: the running copy still raises
// its window (no arguments) and goes on listening.
TEST(SingleInstanceTest, TooMuchIsCutOffAndTheCopyGoesOnListening) {
    TempDir dir;
    const QString name = freshName(dir);
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activated);
    EXPECT_TRUE(SingleInstance(name).handOver({QString(100 * 1024, QLatin1Char('x'))}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
    EXPECT_EQ(activated.at(0).at(0).toStringList(), QStringList());

    EXPECT_TRUE(SingleInstance(name).handOver({QStringLiteral("kelvra")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 2; }, 5000));
    EXPECT_EQ(activated.at(1).at(0).toStringList(), QStringList{QStringLiteral("kelvra")});
}

// A copy that is ending takes no launch, and tells later launches to wait for it until it has
// gone; then the next launch takes its place.
TEST(SingleInstanceTest, ACopyThatIsEndingIsWaitedForUntilItGoes) {
    TempDir dir;
    const QString name = freshName(dir);
    auto ending = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(ending->listen());
    SingleInstance launch(name);
    EXPECT_EQ(launch.waitForEndingCopy(0), SingleInstance::Ending::none) << "a running copy is not ending";

    ASSERT_TRUE(ending->announceEnding());
    ending->stopAnswering();
    EXPECT_FALSE(launch.handOver({QStringLiteral("kelvra")}, 200));
    EXPECT_EQ(launch.waitForEndingCopy(0), SingleInstance::Ending::stillEnding);
    // It goes while the launch waits.
    QTimer::singleShot(0, [&] { ending.reset(); });
    EXPECT_EQ(launch.waitForEndingCopy(20000), SingleInstance::Ending::gone);
    EXPECT_EQ(launch.waitForEndingCopy(0), SingleInstance::Ending::none);
    EXPECT_TRUE(launch.listen());
}

// A socket of someone else's at a name the copies meet at (the test's own, standing for another
// user's, which cannot be had here).
class NameSquatter {
public:
    NameSquatter(const QString& name, int backlog) {
        const QByteArray bytes = name.toUtf8();
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path + 1, bytes.constData(), size_t(bytes.size()));
        length_ = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && (::bind(fd, address(), length_) != 0 || ::listen(fd, backlog) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~NameSquatter() {
        for (const int queued : queued_) ::close(queued);
        if (fd >= 0) ::close(fd);
    }
    // Connects without waiting until its queue takes no more; how many it took.
    std::size_t fillQueue() {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0) break;
            if (::connect(c, address(), length_) != 0) {
                const bool full = errno == EAGAIN;
                ::close(c);
                if (full) return queued_.size();
                break;
            }
            queued_.push_back(c);
        }
        return 0;
    }

    int fd = -1;

private:
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    sockaddr_un address_{};
    socklen_t length_ = 0;
    std::vector<int> queued_;
};

// Where a copy that is ending says so.
QString endingName(const QString& name) {
    return name + QStringLiteral("-ending");
}

// Whatever sits at the ending name, a launch over a locked store learns at once that no copy of
// its user's is ending there rather than wait out the whole time it would give an ending copy.
TEST(SingleInstanceTest, ASocketAtTheEndingNameThatIsNoEndingCopyIsNotWaitedFor) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kAtOnce = std::chrono::seconds(2);
    TempDir dir;
    const QString name = freshName(dir);

    {
        SCOPED_TRACE("a full queue that is never taken from");
        NameSquatter squatter(endingName(name), 0);
        ASSERT_GE(squatter.fd, 0);
        ASSERT_GT(squatter.fillQueue(), 0u) << "the queue did not fill";
        const auto start = Clock::now();
        EXPECT_EQ(SingleInstance(name).waitForEndingCopy(10000), SingleInstance::Ending::none);
        EXPECT_LT(Clock::now() - start, kAtOnce);
    }

    // A copy that is ending never accepts, so nothing ever comes from it.
    struct Row {
        const char* name;
        bool hangsUp;
    };
    const Row rows[] = {{"takes the launch and writes", false}, {"writes and hangs up", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NameSquatter squatter(endingName(name), 4);
        ASSERT_GE(squatter.fd, 0);
        int accepted = -1;
        // It answers once the launch waits.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            accepted = ::accept4(squatter.fd, nullptr, nullptr, SOCK_CLOEXEC);
            (void)!::write(accepted, "hello", 5);
            if (row.hangsUp) {
                ::close(accepted);
                accepted = -1;
            }
        });
        answer.start(0);
        const auto start = Clock::now();
        EXPECT_EQ(SingleInstance(name).waitForEndingCopy(10000), SingleInstance::Ending::none);
        EXPECT_LT(Clock::now() - start, kAtOnce);
        if (accepted >= 0) ::close(accepted);
    }
}

// The name is the store's: one store reached by another path is the same store, another store
// has a name of its own.
TEST(SingleInstanceTest, EachStoreHasANameOfItsOwn) {
    TempDir dir;
    std::filesystem::create_directories(dir / "data" / "com.ostravell.kelvra");
    std::filesystem::create_directory_symlink(dir / "data", dir / "link");
    const QString own = SingleInstance::nameFor(dir / "data" / "com.ostravell.kelvra" / "Kelvra.sqlite");
    struct Row {
        const char* name;
        std::filesystem::path store;
        bool same;
    };
    const Row rows[] = {
        {"the same path", dir / "data" / "com.ostravell.kelvra" / "Kelvra.sqlite", true},
        {"through a link", dir / "link" / "com.ostravell.kelvra" / "Kelvra.sqlite", true},
        {"with a step back", dir / "data" / "x" / ".." / "com.ostravell.kelvra" / "Kelvra.sqlite", true},
        {"the testing store", dir / "data" / "com.ostravell.kelvra.uitesting" / "Kelvra.sqlite", false},
        {"another home", dir / "other" / "com.ostravell.kelvra" / "Kelvra.sqlite", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SingleInstance::nameFor(row.store) == own, row.same);
    }
    EXPECT_TRUE(own.startsWith(QStringLiteral("kelvra-%1-").arg(::geteuid()))) << own.toStdString();
}

// A process of another user at the name is not handed anything and keeps the name (the store's
// lock then decides); one connecting to a running copy is not heard.
TEST(SingleInstanceTest, AnotherUserIsNeitherHandedToNorHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    TempDir dir;
    const QString name = freshName(dir);
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
    constexpr uid_t kNobody = 65534;

    {
        // Another user listens at the name first.
        int ready[2], release[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char c = 0;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::setuid(kNobody) != 0 || fd < 0 ||
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "L", 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other user's process did not listen";
        SingleInstance launch(name);
        EXPECT_FALSE(launch.handOver({QStringLiteral("kelvra"), QStringLiteral("secret")}, 500));
        EXPECT_FALSE(launch.listen());
        ::close(release[1]);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // A running copy does not hear another user's launch; its own user's still reach it.
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activated);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::setuid(kNobody) != 0 || fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
            ::_exit(1);
        (void)!::write(fd, "foreign", 7);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not connect";
    for (const char* argument : {"first", "second"}) {
        ASSERT_TRUE(SingleInstance(name).handOver({QString::fromLatin1(argument)}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !activated.isEmpty() &&
                       activated.last().at(0).toStringList() == QStringList{QString::fromLatin1(argument)};
            },
            5000));
    }
    EXPECT_EQ(activated.count(), 2) << "the other user's launch was heard";
}

// Watches a launch run by runApplication: any main window (which ends the loop it would run), and
// the start's alert, whose text it keeps before it presses OK.
class LaunchWatch {
public:
    LaunchWatch() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMainWindow*>(w) && w->isVisible() && !mainWindowShown) {
                    mainWindowShown = true;
                    QCoreApplication::exit(2);
                }
                auto* alert = qobject_cast<QMessageBox*>(w);
                if (alert && alert->isVisible() &&
                    alert->objectName() == QLatin1String("store-refused-alert")) {
                    alertText = alert->text();
                    if (auto* ok =
                            alert->findChild<QAbstractButton*>(QStringLiteral("store-refused-alert-ok")))
                        ok->click();
                }
            }
        });
        timer_.start();
    }

    bool mainWindowShown = false;
    QString alertText;

private:
    QTimer timer_;
};

// Launches with and without a session's runtime folder, and with a temporary folder of 100
// characters, meet in every order: the second hands over and ends before it opens the store.
TEST(LaunchTest, LaunchesInAnyEnvironmentsMeet) {
    TempDir runtime;
    TempDir base;
    const auto longTmp = base / std::string(100 - base.path().string().size() - 1, 't');
    ASSERT_EQ(longTmp.string().size(), 100u);
    std::filesystem::create_directory(longTmp);
    struct Environment {
        const char* name;
        bool runtimeFolder;
        bool longTemporaryFolder;
    };
    const Environment environments[] = {
        {"runtime folder", true, false},
        {"no runtime folder", false, false},
        {"no runtime folder, long TMPDIR", false, true},
        {"runtime folder, long TMPDIR", true, true},
    };
    auto enter = [&](const Environment& e) {
        if (e.runtimeFolder) {
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        ::setenv("TMPDIR", (e.longTemporaryFolder ? longTmp : base.path()).c_str(), 1);
    };
    const std::filesystem::path store = PersistenceController::storeLocation(false);
    for (const Environment& first : environments) {
        for (const Environment& second : environments) {
            if (&first == &second) continue;
            SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
            enter(first);
            SingleInstance running(SingleInstance::nameFor(PersistenceController::storeLocation(false)));
            ASSERT_TRUE(running.listen());
            QSignalSpy activated(&running, &SingleInstance::activated);

            enter(second);
            LaunchWatch watch;
            const QStringList arguments{QStringLiteral("kelvra"), QStringLiteral("--skip-onboarding")};
            EXPECT_EQ(runApplication(arguments, {}), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
            EXPECT_EQ(activated.at(0).at(0).toStringList(), arguments);
            EXPECT_FALSE(watch.mainWindowShown);
            EXPECT_TRUE(watch.alertText.isEmpty());
            EXPECT_FALSE(std::filesystem::exists(store)) << "the store was opened";
        }
    }
}

// Another process holds the store's lock and no copy answers: the launch says so at start with
// the lock's text and builds no window of the library (nor the container that would send).
TEST(LaunchTest, AStoreLockedByAnotherProcessIsRefusedAtStart) {
    const std::filesystem::path store = PersistenceController::storeLocation(false);
    int ready[2], release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        char c = 0;
        const int fd = ::open(store.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "L", 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other process did not take the lock";

    int status = -1;
    LaunchWatch watch;
    status = runApplication({QStringLiteral("kelvra")}, {});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(watch.alertText.toStdString(),
              "The library is already open in another running copy of Kelvra. Quit the other copy and try "
              "again.");
    EXPECT_FALSE(watch.mainWindowShown);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMainWindow*>(w)) << w->objectName().toStdString();
    EXPECT_FALSE(std::filesystem::exists(store));

    ::close(release[1]);
    ::close(ready[0]);
    int holder = 0;
    ::waitpid(pid, &holder, 0);
}

// While a launch says why it cannot run, it is no running copy: a later launch is not handed to
// it (it would end with nothing on screen) and may take the meeting place itself.
TEST(LaunchTest, ALaunchThatIsRefusedTakesNoLaterLaunch) {
    const std::filesystem::path store = PersistenceController::storeLocation(false);
    const int lock = ::open(store.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const QString name = SingleInstance::nameFor(store);
    bool handedOver = true, couldListen = false;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("store-refused-alert") || !w->isVisible() ||
                !probe.isActive())
                continue;
            probe.stop();
            SingleInstance later(name);
            handedOver = later.handOver({QStringLiteral("kelvra")}, 200);
            couldListen = later.listen();
        }
    });
    probe.start();
    LaunchWatch watch;
    EXPECT_EQ(runApplication({QStringLiteral("kelvra")}, {}), 1);
    EXPECT_FALSE(watch.alertText.isEmpty());
    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(couldListen);
    ::close(lock);
}

// A launch that meets the copy over the store ending (its window gone, its work still holding the
// store) waits for it to go, then opens the library as the next copy instead of asking the user
// to quit a copy that has no window.
TEST(LaunchTest, ALaunchThatMeetsAnEndingCopyWaitsForItThenRuns) {
    ::setenv("KELVRA_BACKEND_URL", "http://127.0.0.1:1", 1);
    ::setenv("KELVRA_OPENAI_BASE_URL", "http://127.0.0.1:1/v1", 1);
    const std::filesystem::path store = PersistenceController::storeLocation(false);
    // The ending copy: it holds the store's lock and says it is ending.
    int lock = ::open(store.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    auto ending = std::make_unique<SingleInstance>(SingleInstance::nameFor(store));
    ASSERT_TRUE(ending->announceEnding());
    // It goes at the launch's first turn of events: its lock first, then its word.
    QTimer::singleShot(0, [&] {
        ::close(lock);
        ending.reset();
    });

    ShellHarness harness(store);
    DIContainer::Environment environment;
    environment.applicationEvents = harness.events;
    environment.sleep = harness.sleep;
    environment.timers = harness.timers;
    environment.providerKeys = std::make_shared<InMemoryKeyStore>();
    environment.signInKeys = std::make_shared<InMemoryKeyStore>();
    LaunchWatch watch;
    EXPECT_EQ(runApplication({QStringLiteral("kelvra"), QStringLiteral("--skip-onboarding")}, environment), 2)
        << "the main window ended the run";
    EXPECT_TRUE(watch.mainWindowShown);
    EXPECT_TRUE(watch.alertText.isEmpty()) << watch.alertText.toStdString();
    EXPECT_FALSE(ending) << "the launch ran before the ending copy went";
}

// A socket that never takes a launch, its queue full, at the main name (someone else's, or a copy
// that hangs) holds no launch up: it is no copy to hand to, found at once, and the store's lock
// decides at once.
TEST(LaunchTest, AFullQueueAtTheNameHoldsNoLaunchUp) {
    using Clock = std::chrono::steady_clock;
    const std::filesystem::path store = PersistenceController::storeLocation(false);
    const QString name = SingleInstance::nameFor(store);
    NameSquatter squatter(name, 0);
    ASSERT_GE(squatter.fd, 0);
    ASSERT_GT(squatter.fillQueue(), 0u) << "the queue did not fill";

    auto start = Clock::now();
    EXPECT_FALSE(SingleInstance(name).handOver({QStringLiteral("kelvra")}));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    // Over a store that is held, the launch tries the name several times before and after the lock
    // refuses it: it still says so at once.
    const int lock = ::open(store.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    LaunchWatch watch;
    start = Clock::now();
    EXPECT_EQ(runApplication({QStringLiteral("kelvra")}, {}), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(watch.alertText.isEmpty());
    EXPECT_FALSE(watch.mainWindowShown);
    ::close(lock);
}

}  // namespace
}  // namespace kelvra::test
