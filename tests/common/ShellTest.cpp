// The real desktop shell starting a real program: the game must run in the
// folder it is given, not in the launcher's current folder.
#include "Shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ShellTest, AProgramStartsInTheFolderItIsGiven)
{
    QTemporaryDir client;
    ASSERT_TRUE(client.isValid());
    QDir(client.path()).mkpath("bin");
    const QString game = client.filePath("bin/Juego.sh");
    {
        // The inner scope closes the script before it is started; Linux refuses to execute a file
        // that is still open for writing.
        QFile script(game);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The relative name makes the file land in whatever folder the script runs in. Writing to
        // a .part name and renaming it means the wait below cannot see a half-written file.
        script.write("#!/bin/sh\npwd > donde.txt.part && mv donde.txt.part donde.txt\n");
    }
    QFile::setPermissions(game, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // If both folders were the same, a shell that ignored its folder argument would pass
    // unnoticed.
    ASSERT_NE(QDir::currentPath(), client.path());

    kestrova::QtShell shell;
    ASSERT_TRUE(shell.openFile(game, client.path()));
    const QString written = client.filePath("donde.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(written); }, 10000)) << "the game never ran";
    QFile where(written);
    ASSERT_TRUE(where.open(QIODevice::ReadOnly));
    EXPECT_EQ(QDir(QString::fromLocal8Bit(where.readAll()).trimmed()).canonicalPath(),
              QDir(client.path()).canonicalPath());
}

TEST(ShellTest, NothingToOpenIsAFailure)
{
    kestrova::QtShell shell;
    EXPECT_FALSE(shell.openFile(QString(), QDir::tempPath()));
}

} // namespace
