// The built skinrunner program, run as a player runs it.
#include "ConfigTrailer.h"
#include "LauncherTestSupport.h"
#include "Main.h"
#include "RecordingShell.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::launcher;

namespace {

class SkinrunnerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_folder = m_scratch.appFolder;
        // The tests work on a copy, so writing a trailer leaves the built program as it was.
        m_launcher = launcher_test::toQString(m_folder / "skinrunner");
        ASSERT_TRUE(QFile::copy(SKINRUNNER_PROGRAM, m_launcher));
        QFile::setPermissions(m_launcher, QFile::permissions(SKINRUNNER_PROGRAM));
    }

    // Ends the copies that are still running and waits for each, so that none is using the
    // temporary folders when these are removed.
    void TearDown() override
    {
        for (auto& p : m_running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess& start()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A runtime folder of its own keeps the lock apart from that of a launcher already running
        // on the machine, and lets lockHeld look for it there.
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("XDG_CONFIG_HOME", m_runtime.path() + "/config");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_launcher, {});
        EXPECT_TRUE(process->waitForStarted(10000));
        m_running.push_back(std::move(process));
        // The vector holds pointers, so this reference stays valid when later starts make the
        // vector grow.
        return *m_running.back();
    }

    bool lockHeld()
    {
        // Only looks for the file. It also gives true for a lock left behind by a copy that was
        // killed.
        QDirIterator it(m_runtime.path(), {"skinrunner-*.lock"}, QDir::Files);
        return it.hasNext();
    }

    bool waitFor(const std::function<bool()>& condition, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the time, so one that already holds returns at once.
        // QTest::qWait keeps Qt events running between the tests.
        while (!condition()) {
            if (timer.elapsed() > ms)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    QTemporaryDir m_runtime;
    launcher_test::Scratch m_scratch;
    std::filesystem::path m_folder;
    QString m_launcher;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

TEST_F(SkinrunnerProcess, SecondCopyEndsAtOnceAndACrashedCopyDoesNotBlock)
{
    QProcess& first = start();
    // The second copy may start only once the first has its lock; otherwise either of them could
    // win.
    ASSERT_TRUE(waitFor([&] { return lockHeld(); }, 20000))
        << "waited 20 s for the first copy to take its lock";

    QProcess& second = start();
    ASSERT_TRUE(second.waitForFinished(10000)) << "waited 10 s for the second copy to end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill(); // a crash leaves the lock file behind
    ASSERT_TRUE(first.waitForFinished(10000)) << "waited 10 s for the killed copy to end";
    ASSERT_TRUE(lockHeld());
    QProcess& third = start();
    // Here running out of time is the wanted result: after 3 seconds the third copy is still
    // running, despite the leftover lock file.
    EXPECT_FALSE(third.waitForFinished(3000));
    EXPECT_EQ(third.state(), QProcess::Running);
}

TEST_F(SkinrunnerProcess, TrailerWrittenByTheToolIsReadAndTheProgramStillStarts)
{
    QProcess tool;
    // The port is given as #45210 and reads back below as the text "45210".
    tool.start(SKINRUNNER_CONFIG_TOOL,
               {"write", m_launcher, "lpage=data:text/html,<p>noticias</p>",
                "rpage=data:text/html,<p>eventos</p>", "runstring=\\Juego kestrova.test 45210",
                "sitioweb=http://www.kestrova.test/", "foro=http://foro.kestrova.test/",
                "serverip=kestrova.test", "port=#45210"});
    ASSERT_TRUE(tool.waitForFinished(10000)) << "waited 10 s for skinrunner-config";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // Reading the file directly comes first, so a fault in the trailer is told apart from one in
    // the window.
    const PropertyBlock block = ReadConfigTrailer(m_folder / "skinrunner");
    EXPECT_EQ(ReadConfigValue(block, "Foro"), "http://foro.kestrova.test/");
    EXPECT_EQ(ReadConfigValue(block, "port"), "45210");

    // The window built for that file shows the values.
    kestrova::testing::RecordingShell shell;
    Main window(launcher_test::testServices(*m_scratch.registry, &shell), m_launcher);
    EXPECT_EQ(window.RunString(), "\\Juego kestrova.test 45210");
    EXPECT_EQ(window.homeLink(), "http://www.kestrova.test/");
    EXPECT_EQ(window.forumLink(), "http://foro.kestrova.test/");

    // The same file, now with its trailer, must still run as a program: it has to be alive after 3
    // seconds and have its lock file.
    QProcess& launcher = start();
    EXPECT_FALSE(launcher.waitForFinished(3000)) << "exit code " << launcher.exitCode();
    EXPECT_EQ(launcher.state(), QProcess::Running);
    EXPECT_TRUE(lockHeld());
}

} // namespace
