#include "RunningCopy.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using kestrova::updater::RunningCopy;

namespace {

using namespace std::chrono_literals;

// A later start is another process: it asks while the running copy's event
// loop goes on. (A pipe as wine makes it finishes a write only once the
// running copy reads, which needs that loop.)
bool askWhileRunning(RunningCopy& later, std::chrono::milliseconds wait = 3s)
{
    auto answer = std::async(std::launch::async, [&] { return later.askToShow(wait); });
    // askToShow has its own deadline; this one only keeps the loop turning meanwhile.
    if (!QTest::qWaitFor([&] { return answer.wait_for(0s) == std::future_status::ready; },
                         static_cast<int>((2 * wait + 1s).count())))
        ADD_FAILURE() << "askToShow did not return within twice its deadline";
    return answer.get();
}

TEST(RunningCopyTest, ALaterStartForTheSameFolderReachesTheRunningCopy)
{
    QTemporaryDir client, otherClient;
    RunningCopy running(client.path());
    ASSERT_TRUE(running.listen());
    QSignalSpy shown(&running, &RunningCopy::showRequested);

    // The same folder written another way is the same client.
    RunningCopy later(client.path() + QStringLiteral("/INIT/.."));
    EXPECT_EQ(later.name(), running.name());
    ASSERT_TRUE(askWhileRunning(later));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000))
        << "the running copy was not asked";

    RunningCopy elsewhere(otherClient.path());
    EXPECT_NE(elsewhere.name(), running.name());
    EXPECT_FALSE(askWhileRunning(elsewhere, 500ms)) << "no copy runs for that folder";
}

TEST(RunningCopyTest, TheNameOfACopyThatIsGoneIsTakenOver)
{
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
    EXPECT_TRUE(askWhileRunning(later));
}

} // namespace
