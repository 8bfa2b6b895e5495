// patchwarden-cli as an operator runs it: a real process against a real server.

#include "ScratchFolder.h"
#include "ZipFixture.h"
#include "support/CliRun.h"
#include "support/PatchServer.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using kestrova::updater::testing::CliRun;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::Reply;
using kestrova::updater::testing::runCli;

namespace {

// Without an Update.ini the folder counts as version 0, so the server's answer of 1 makes
// Parche1.zip the single archive due.
TEST(PatchwardenCliTest, UpdatesTheFolderFromItsConfigAndSaysSo)
{
    ScratchFolder temp;
    const fs::path client = temp.path() / "cliente";
    fs::create_directories(client / "INIT" / "GRAFICOS");
    PatchServer server;
    // The server's address is known only once the object exists, so the config is written after
    // it.
    writeBytes(client / "INIT" / "Config.ini", "[KORVEN]\r\nUpdate_url=" + server.url() + "\r\n");
    writeZip(temp.path() / "p1.zip", {zipFile("LEEME.txt", "hola")});
    server.set("VEREXE.txt", Reply::ok("1"));
    server.set("update/Parche1.zip", Reply::ok(readBytes(temp.path() / "p1.zip")));

    const CliRun run = runCli({QStringLiteral("--folder"), QString::fromStdString(client.string())});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The record is compared byte for byte: the number has a space on each side and a CRLF after
    // it.
    EXPECT_EQ(readBytes(client / "INIT" / "Update.ini"), " 1 \r\n");
    EXPECT_EQ(readBytes(client / "LEEME.txt"), "hola");
    // The whole transcript is compared, so an extra, missing or reordered line fails the test. The
    // line that enables play has to come last, after the success message.
    EXPECT_EQ(run.out,
              "Conectando con servidor...\nConectado...\nBuscando Actualizaciones...\n"
              "Iniciando, se descargarán 1 actualizaciones.\nActualización 1 de 1\nDescarga iniciada.\n"
              "Descarga finalizada\nAplicando la actualización 1...\n"
              "Cliente actualizado correctamente.\n[Jugar habilitado]\n");
}

// Support's commands: "comprobar" names what is damaged and changes
// nothing; "reparar" fetches it again.
TEST(PatchwardenCliTest, ComprobarNamesADamagedFileAndRepararMendsIt)
{
    ScratchFolder temp;
    const fs::path client = temp.path() / "cliente";
    fs::create_directories(client / "INIT");
    PatchServer server;
    writeBytes(client / "INIT" / "Config.ini", "[KORVEN]\r\nUpdate_url=" + server.url() + "\r\n");
    writeZip(temp.path() / "p1.zip",
             {zipFile("Datos/mapa.pak", std::string(50000, 'm')), zipFile("LEEME.txt", "hola")});
    server.set("VEREXE.txt", Reply::ok("1"));
    server.set("update/Parche1.zip", Reply::ranged(readBytes(temp.path() / "p1.zip"), "\"p1\""));
    const QStringList folder{QStringLiteral("--folder"), QString::fromStdString(client.string())};
    ASSERT_EQ(runCli(folder).exitCode, 0);

    // Same size and time, another byte: only reading it tells.
    const fs::path pack = client / "Datos" / "mapa.pak";
    // Rewriting the file changes its time, so the old one is read first and put back afterwards.
    // With 49999 + 1 = 50000 bytes the size matches too.
    const auto time = fs::last_write_time(pack);
    writeBytes(pack, std::string(49999, 'm') + "X");
    fs::last_write_time(pack, time);

    const CliRun check = runCli(QStringList{QStringLiteral("comprobar")} + folder);
    // Exit code 3 reports damage; the same command gives 0 once the repair below has run.
    EXPECT_EQ(check.exitCode, 3) << check.out << check.err;
    EXPECT_NE(check.out.find("El archivo Datos/mapa.pak está dañado."), std::string::npos) << check.out;
    EXPECT_EQ(readBytes(pack), std::string(49999, 'm') + "X");

    const CliRun repair = runCli(QStringList{QStringLiteral("reparar")} + folder);
    EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("1 archivo reparado."), std::string::npos) << repair.out;
    EXPECT_EQ(readBytes(pack), std::string(50000, 'm'));
    EXPECT_EQ(runCli(QStringList{QStringLiteral("comprobar")} + folder).exitCode, 0);
    // A word that is not a command gives 2, the same code as an unreachable server.
    EXPECT_EQ(runCli(QStringList{QStringLiteral("verificar")} + folder).exitCode, 2);
}

// An operator's shell under LANG=C: names with the UTF-8 flag land as they
// do under any other locale.
TEST(PatchwardenCliTest, AppliesUtf8NamesUnderTheCLocale)
{
    ScratchFolder temp;
    const fs::path client = temp.path() / "cliente";
    fs::create_directories(client / "INIT");
    PatchServer server;
    writeBytes(client / "INIT" / "Config.ini", "[KORVEN]\r\nUpdate_url=" + server.url() + "\r\n");
    // C3 BA is ú and C3 B3 is ó in UTF-8. A hex escape takes in every hex digit that follows it,
    // so a name whose next letter is a to f needs its literal split there.
    writeZip(temp.path() / "p1.zip", {zipFile("M\xC3\xBAsica/canci\xC3\xB3n.txt", "hola")});
    server.set("VEREXE.txt", Reply::ok("1"));
    server.set("update/Parche1.zip", Reply::ok(readBytes(temp.path() / "p1.zip")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LC_CTYPE, which outranks LANG; setting all three keeps an inherited value
    // from deciding the locale.
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"})
        environment.insert(QString::fromLatin1(name), QStringLiteral("C"));
    const CliRun run =
        runCli({QStringLiteral("--folder"), QString::fromStdString(client.string())}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The u8 literals are converted to a path as UTF-8, whatever the locale of the test process.
    EXPECT_EQ(readBytes(client / fs::path(u8"Música") / fs::path(u8"canción.txt")), "hola");
    EXPECT_EQ(readBytes(client / "INIT" / "Update.ini"), " 1 \r\n");
}

TEST(PatchwardenCliTest, UnreachableServerEndsWithTheMessageAndAFailureCode)
{
    ScratchFolder temp;
    std::string url;
    {
        // The server is destroyed at the end of this block while its address lives on in url,
        // which leaves a well-formed address with no server behind it.
        PatchServer gone;
        url = gone.url();
    }
    // This folder has no Config.ini, so the address comes from the command line alone.
    const CliRun run = runCli({QStringLiteral("--folder"), QString::fromStdString(temp.path().string()),
                               QStringLiteral("--url"), QString::fromStdString(url)});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.out.find("El servidor no esta disponible, intentelo mas tarde"), std::string::npos);
    EXPECT_NE(run.err.find("En estos momentos el servidor no se encuentra disponible"), std::string::npos);
}

} // namespace
