// The real patchwarden program, copied into a client folder as an operator
// ships it, brings that client up to date from a real HTTP server on 127.0.0.1.
#include "ZipFixture.h"
#include "support/PatchServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using kestrova::testing::readBytes;
using kestrova::testing::writeBytes;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::Reply;

namespace {

/// A file the program may not have written yet reads as empty.
std::string textOf(const fs::path& file)
{
    // The waits below poll the log before the program has created it; an empty string just fails
    // their condition and the polling goes on.
    return fs::exists(file) ? readBytes(file) : std::string();
}

// Every call writes the same patch.zip. The bytes are read back into a string before returning, so
// a second archive can replace the file without changing the first one's reply.
std::string zipBytes(const QTemporaryDir& scratch,
                     const std::vector<kestrova::testing::ZipEntrySpec>& entries)
{
    const fs::path file = fs::path(scratch.path().toStdString()) / "patch.zip";
    writeZip(file, entries);
    return readBytes(file);
}

// Gives each test a client folder at version 0, a server and a copy of the program that is not yet
// started. Tests set the server's replies first and then call start(), because the program asks
// for VEREXE.txt on its own once it runs.
class PatchwardenEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path root = client.path().toStdString();
        fs::create_directories(root / "INIT" / "GRAFICOS");
        for (const auto& picture : fs::directory_iterator(KESTROVA_DEFAULT_SKIN_DIR))
            fs::copy_file(picture.path(), root / "INIT" / "GRAFICOS" / picture.path().filename());
        fs::copy_file(PATCHWARDEN_BINARY, root / "patchwarden");
        // Adding the bits keeps the permissions the copy already has and makes sure its owner can
        // execute it.
        fs::permissions(root / "patchwarden", fs::perms::owner_all, fs::perm_options::add);

        const std::string base = server.url();
        // File names are appended to base with no separator, which relies on the server's url
        // ending in a slash.
        writeBytes(
            root / "INIT" / "Config.ini",
            "[KORVEN]\r\nUpdate_url=" + base + "\r\nNoticia_izquierda=" + base +
                "noticias.html\r\nNoticia_derecha=" + base +
                "eventos.html\r\nNombre_Main=Juego.exe\r\n[BOTONES]\r\nUrl_Web=http://www.example.com/\r\n");
        // Starting from 0, a server version of 2 makes patches 1 and 2 due, in that order.
        writeBytes(root / "INIT" / "Update.ini", " 0 \r\n");
        writeBytes(root / "Datos.txt", "datos de la version 0");

        server.set("noticias.html", Reply::ok("<html><body><h1>Noticias</h1></body></html>"));
        server.set("eventos.html", Reply::ok("<html><body><h1>Eventos</h1></body></html>"));
    }

    void TearDown() override
    {
        // The launcher stays open after an update, so it has to be ended here. Waiting for it lets
        // the process go before the temporary folders it uses are removed.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void start() { start(program); }
    // A second copy gets the same folders and environment as the first, which is what makes the
    // two compete for one lock. TearDown stops only the fixture's own program; a process passed in
    // belongs to the caller.
    void start(QProcess& copy)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", settings.path());
        // The lock of each client folder lives here, away from other runs.
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // Without an X11 or Wayland display Qt could not open a window, so the offscreen platform
        // stands in; an existing display is used as it is.
        if (!env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        copy.setProcessEnvironment(env);
        copy.setWorkingDirectory(client.path());
        copy.setProcessChannelMode(QProcess::ForwardedChannels);
        copy.start(client.filePath("patchwarden"), {});
        ASSERT_TRUE(copy.waitForStarted(10000));
    }

    std::string versionFile() const
    {
        // No check for existence is needed, since SetUp has already written the file.
        return readBytes(fs::path(client.path().toStdString()) / "INIT/Update.ini");
    }

    // Archives are built in a folder of their own, so that patch.zip does not turn up among the
    // client's files.
    QTemporaryDir scratch;
    QTemporaryDir client;
    QTemporaryDir settings;
    QTemporaryDir runtime;
    PatchServer server;
    QProcess program;
};

TEST_F(PatchwardenEndToEndTest, BringsTheClientFolderToTheServersVersion)
{
    server.set("VEREXE.txt", Reply::ok("2\r\n"));
    // Both archives carry Datos.txt. Applying 1 and then 2 leaves "version 2" in it, while the
    // reverse order would leave "version 1".
    server.set("update/Parche1.zip",
               Reply::ok(zipBytes(scratch, {zipFile("Datos.txt", "datos de la version 1"),
                                            zipFile("Mapas/norte.map", "norte")})));
    server.set("update/Parche2.zip",
               Reply::ok(zipBytes(scratch, {zipFile("Datos.txt", "datos de la version 2"),
                                            zipFile("Mapas/Local/textos.txt", std::string(300000, 't'))})));
    start();

    // The version goes in with the last patch's files; the archive is removed just after.
    const fs::path root = client.path().toStdString();
    // The version alone is not enough to wait for: it is written before the archive is removed,
    // and the checks below expect both to be done.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return versionFile() == " 2 \r\n" && !fs::exists(root / "INIT/Parche2.zip"); }, 90000))
        << "INIT/Update.ini holds \"" << versionFile() << "\"";
    EXPECT_EQ(readBytes(root / "Datos.txt"), "datos de la version 2");
    EXPECT_EQ(readBytes(root / "Mapas/norte.map"), "norte");
    EXPECT_EQ(readBytes(root / "Mapas/Local/textos.txt"), std::string(300000, 't'));
    EXPECT_FALSE(fs::exists(root / "INIT/Parche1.zip"));
    EXPECT_FALSE(fs::exists(root / "INIT/Parche2.zip"));
    EXPECT_FALSE(fs::exists(root / "VEREXE.txt")) << "the probe copy is removed";

    // One copy of the list serves both searches, so the two iterators belong to the same vector
    // and comparing them compares the order of the requests.
    const std::vector<std::string> requests = server.requests();
    const auto first = std::find(requests.begin(), requests.end(), "update/Parche1.zip");
    const auto second = std::find(requests.begin(), requests.end(), "update/Parche2.zip");
    ASSERT_NE(first, requests.end());
    ASSERT_NE(second, requests.end());
    EXPECT_LT(first, second) << "patches are fetched in ascending order";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "update/Parche1.zip"), 1);

    // Half a second gives a program that quits after updating the time to do so before its state
    // is read.
    QTest::qWait(500);
    EXPECT_EQ(program.state(), QProcess::Running) << "the launcher waits for the player";
}

TEST_F(PatchwardenEndToEndTest, AnArchiveTheServerLacksKeepsTheRecordOfTheOneBefore)
{
    server.set("VEREXE.txt", Reply::ok("2"));
    server.set("update/Parche1.zip",
               Reply::ok(zipBytes(scratch, {zipFile("Datos.txt", "datos de la version 1")})));
    server.set("update/Parche2.zip", Reply::error(404));
    start();

    const fs::path root = client.path().toStdString();
    // The request shows that patch 1 is finished and patch 2 under way; the failure is logged
    // later, so a second wait follows for that.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The list is held in a local so that begin and end come from the same vector.
            const auto r = server.requests();
            return std::find(r.begin(), r.end(), "update/Parche2.zip") != r.end();
        },
        90000))
        << "waited 90 s for the request of Parche2.zip; the log:\n"
        << textOf(root / "INIT" / "patchwarden.log");
    // The run's log on disk ends with the red line and its reason.
    const fs::path logFile = root / "INIT" / "patchwarden.log";
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(logFile).ends_with("respondió 404.\r\n"); }, 30000))
        << textOf(logFile);
    const std::string log = readBytes(logFile);
    for (const char* line :
         {"Conectando con servidor...", "Actualización 1 de 2", "Descarga finalizada", "Actualización 2 de 2",
          "Error en la conexión, descarga abortada.", "Motivo: el servidor respondió 404."})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    // The run opens with what support asks first: the launcher's version, the
    // client folder and its version; then the server's version, each archive's
    // address and size.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    EXPECT_TRUE(std::regex_search(log, std::regex("^" + std::string(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )") +
                                                  R"(Kestrova Launcher, v\d+\.\d+; carpeta del cliente: )")))
        << log;
    // Takes the log up to "Conectado..." and strips the time stamps, leaving the two opening
    // lines. The comparison then starts at "; carpeta", which leaves out the launcher's own
    // version and so survives a change of it.
    const std::string firstTwo = std::regex_replace(log.substr(0, log.find("Conectado...")), stamp, "");
    EXPECT_EQ(firstTwo.substr(firstTwo.find("; carpeta")),
              "; carpeta del cliente: " + root.string() +
                  "; versión local: 0\r\nConectando con servidor...\r\n");
    for (const std::string& line : {std::string("Versión del servidor: 2; versión local: 0"),
                                    "Parche1.zip desde " + server.url() + "update/Parche1.zip",
                                    "Parche2.zip desde " + server.url() + "update/Parche2.zip"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    // The size depends on how the archive was packed, so any number is accepted.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(Parche1\.zip: \d+ bytes\r\n)"))) << log;
    EXPECT_EQ(versionFile(), " 1 \r\n") << "patch 1 recorded, nothing for the patch that did not apply";
    EXPECT_EQ(readBytes(root / "Datos.txt"), "datos de la version 1") << "the first patch stays applied";
    EXPECT_FALSE(fs::exists(root / "INIT/Parche2.zip"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(PatchwardenEndToEndTest, ASecondCopyOnTheSameFolderLeavesTheFirstAlone)
{
    // The server's version equals the local 0, so the first copy finishes its check with nothing
    // to download.
    server.set("VEREXE.txt", Reply::ok("0"));
    start();
    const fs::path root = client.path().toStdString();
    // The second copy starts only after the first has finished its check, so any later request or
    // new log would be the second one's doing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return textOf(root / "INIT" / "patchwarden.log").find("Cliente actualizado") != std::string::npos;
        },
        60000))
        << "the first copy never finished its check:\n"
        << textOf(root / "INIT" / "patchwarden.log");

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second copy kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(program.state(), QProcess::Running) << "the first copy goes on";
    // A new run sets the previous log aside under this name, so its absence shows that the second
    // copy left the log alone.
    EXPECT_FALSE(fs::exists(root / "INIT" / "patchwarden.log.1"))
        << "the second copy started no run of its own";
    const auto requests = server.requests();
    // A single check asks for VEREXE.txt twice; a check by the second copy would raise the count
    // above 2.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "VEREXE.txt"), 2)
        << "one check, by the first copy";
}

} // namespace
