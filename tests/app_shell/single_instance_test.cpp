// One copy per store: a later launch hands its arguments to the running copy over the local
// socket; a socket left behind by a copy that died is taken over; another store has its own.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/shell/single_instance.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

// Where a test's socket goes: a local socket's path is short, whatever the temporary folder.
const std::filesystem::path kShortBase = "/tmp";

// What the group and everyone else may do.
constexpr QFileDevice::Permissions kOthers{QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther};

TEST(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheRunningCopy) {
    TempDir dir{kShortBase};
    const QString path = QString::fromStdString((dir / "kelvra.socket").string());
    SingleInstance running(path);
    EXPECT_FALSE(running.handOver({QStringLiteral("kelvra")}, 200)) << "nobody runs yet";
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activated);

    SingleInstance later(path);
    EXPECT_TRUE(later.handOver(
        {QStringLiteral("kelvra"), QStringLiteral("--ui-testing"), QString::fromUtf8("Bäume")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
    EXPECT_EQ(
        activated.at(0).at(0).toStringList(),
        (QStringList{QStringLiteral("kelvra"), QStringLiteral("--ui-testing"), QString::fromUtf8("Bäume")}));
    EXPECT_FALSE(later.listen()) << "a second copy never takes the socket from a running one";
}

TEST(SingleInstanceTest, ASocketLeftByACopyThatDiedIsTakenOver) {
    TempDir dir{kShortBase};
    const QString path = QString::fromStdString((dir / "kelvra.socket").string());
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance next(path);
    EXPECT_FALSE(next.handOver({}, 200));
    ASSERT_TRUE(next.listen());
    QSignalSpy activated(&next, &SingleInstance::activated);
    EXPECT_TRUE(SingleInstance(path).handOver({QStringLiteral("kelvra")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
}

// A launch handing over more than a launch's arguments is cut off: the running copy still raises
// its window (no arguments), goes on listening, and its socket is the user's alone.
TEST(SingleInstanceTest, TooMuchIsCutOffAndTheCopyGoesOnListening) {
    TempDir dir{kShortBase};
    const QString path = QString::fromStdString((dir / "kelvra.socket").string());
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
    QSignalSpy activated(&running, &SingleInstance::activated);
    EXPECT_TRUE(SingleInstance(path).handOver({QString(100 * 1024, QLatin1Char('x'))}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
    EXPECT_EQ(activated.at(0).at(0).toStringList(), QStringList());

    EXPECT_TRUE(SingleInstance(path).handOver({QStringLiteral("kelvra")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 2; }, 5000));
    EXPECT_EQ(activated.at(1).at(0).toStringList(), QStringList{QStringLiteral("kelvra")});
}

TEST(SingleInstanceTest, EachStoreHasItsOwnSocketInThePrivateRuntimeFolder) {
    TempDir runtime{kShortBase};  // made 0700, as a session's runtime folder is
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const QString a =
        SingleInstance::socketPathFor("/home/u/.local/share/com.ostravell.kelvra/Kelvra.sqlite");
    const QString b =
        SingleInstance::socketPathFor("/home/u/.local/share/com.ostravell.kelvra.uitesting/Kelvra.sqlite");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, SingleInstance::socketPathFor("/home/u/.local/share/com.ostravell.kelvra/Kelvra.sqlite"));
    EXPECT_EQ(QFileInfo(a).absolutePath(), QString::fromStdString(runtime.path().string()));
}

// Without a session's runtime folder and with a temporary folder whose path leaves no room for a
// socket's name, the socket goes to the user's short private folder, and one copy still runs.
TEST(SingleInstanceTest, ALongTemporaryFolderWithoutRuntimeFolderStillGivesOneCopy) {
    TempDir base;
    const int room = 100 - int(base.path().string().size()) - 1;
    const auto longTmp = base / std::string(std::size_t(std::max(room, 1)), 't');
    ASSERT_GE(longTmp.string().size(), 100u);
    std::filesystem::create_directory(longTmp);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", longTmp.c_str(), 1);

    const QString path = SingleInstance::socketPathFor(base / "store" / "Kelvra.sqlite");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_LT(path.toUtf8().size(), 108) << path.toStdString();
    QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_FALSE(folder.isSymLink());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    EXPECT_EQ(folder.permissions() & kOthers, QFileDevice::Permissions());

    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activated);
    SingleInstance later(path);
    EXPECT_TRUE(later.handOver({QStringLiteral("kelvra")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));
    EXPECT_FALSE(later.listen()) << "a second copy runs over the same store";
}

// The short folder is used only when it is the user's alone; anything planted in its place is
// refused.
TEST(SingleInstanceTest, OnlyAFolderOfTheUsersAloneIsUsed) {
    TempDir dir;
    const auto at = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
    ::mkdir((dir / "ours").c_str(), 0700);
    ::mkdir((dir / "open").c_str(), 0755);
    ::mkdir((dir / "shared").c_str(), 0700);
    ::chmod((dir / "shared").c_str(), 01777);
    ::symlink((dir / "ours").c_str(), (dir / "link").c_str());
    QFile(at("file")).open(QIODevice::WriteOnly);
    struct Row {
        const char* name;
        bool used;
    };
    for (const Row& r : {Row{"missing", true}, Row{"ours", true}, Row{"open", false}, Row{"shared", false},
                         Row{"link", false}, Row{"file", false}}) {
        EXPECT_EQ(SingleInstance::usePrivateFolder(at(r.name)), r.used) << r.name;
    }
    EXPECT_EQ(QFileInfo(at("missing")).permissions() & kOthers, QFileDevice::Permissions())
        << "made for the user alone";
    EXPECT_TRUE(QFileInfo(at("link")).isSymLink()) << "the link is left as it was";
}

}  // namespace
}  // namespace kelvra::test
