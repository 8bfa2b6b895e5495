#include "RunningCopy.h"
#include "RunningUnderWine.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using kestrova::updater::RunningCopy;

namespace {

TEST(RunningCopyTest, ALaterStartForTheSameFolderReachesTheRunningCopy)
{
    if (kestrova::testing::runningUnderWine())
        GTEST_SKIP()
            << "wine: a later start does not reach the running copy through QLocalSocket (askToShow fails)";
    QTemporaryDir client, otherClient;
    RunningCopy running(client.path());
    ASSERT_TRUE(running.listen());
    QSignalSpy shown(&running, &RunningCopy::showRequested);

    // The same folder written another way is the same client.
    RunningCopy later(client.path() + QStringLiteral("/INIT/.."));
    EXPECT_EQ(later.name(), running.name());
    ASSERT_TRUE(later.askToShow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000))
        << "the running copy was not asked";

    RunningCopy elsewhere(otherClient.path());
    EXPECT_NE(elsewhere.name(), running.name());
    EXPECT_FALSE(elsewhere.askToShow(std::chrono::milliseconds(500))) << "no copy runs for that folder";
}

TEST(RunningCopyTest, TheNameOfACopyThatIsGoneIsTakenOver)
{
    if (kestrova::testing::runningUnderWine())
        GTEST_SKIP()
            << "wine: a later start does not reach the running copy through QLocalSocket (askToShow fails)";
    QTemporaryDir client;
    RunningCopy next(client.path());
    // A copy that crashed leaves its socket file behind on Unix.
    const QString leftOver = QDir::temp().filePath(next.name());
    {
        QFile stale(leftOver);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(next.listen());
    RunningCopy later(client.path());
    EXPECT_TRUE(later.askToShow());
}

} // namespace
