// One copy per store: a later launch hands its arguments to the running copy over the local
// socket; a socket left behind by a copy that died is taken over; another store has its own.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/single_instance.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

TEST(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheRunningCopy) {
    TempDir dir;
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
    TempDir dir;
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
    TempDir dir;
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
    const QString a =
        SingleInstance::socketPathFor("/home/u/.local/share/com.ostravell.kelvra/Kelvra.sqlite");
    const QString b =
        SingleInstance::socketPathFor("/home/u/.local/share/com.ostravell.kelvra.uitesting/Kelvra.sqlite");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, SingleInstance::socketPathFor("/home/u/.local/share/com.ostravell.kelvra/Kelvra.sqlite"));
    EXPECT_LT(a.toUtf8().size(), 104) << "a local socket's path is short";
}

}  // namespace
}  // namespace kelvra::test
