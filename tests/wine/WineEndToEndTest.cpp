// The Windows release archive, unpacked as an operator does and run under
// wine on the X display as a player runs it: patchwarden.exe brings a client
// folder (blanks and accents in its path) up to date from a real server on
// 127.0.0.1 with patches signed by the release's own kestrova-sign.exe,
// across a patch that replaces patchwarden.exe itself, and refuses a patch
// altered after signing; skinrunner.exe, carrying a trailer written by the
// release's skinrunner-config.exe, starts the game.
// Both show the operator's news page, picture included, in their left pane.
#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "WineSession.h"
#include "ZipFixture.h"
#include "support/PatchServer.h"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace kestrova::wine_testing;
using kestrova::testing::randomBytes;
using kestrova::testing::readBytes;
using kestrova::testing::writeBytes;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::Reply;
using kestrova::updater::testing::SeenRequest;

namespace {

constexpr QRgb kKeyColour = qRgb(0, 255, 0);

/// The news page's picture: a dark red poster with a gold frame.
constexpr QRgb kPosterRed = qRgb(150, 24, 24);
constexpr QSize kPosterSize(160, 90);
constexpr int kPosterFrame = 6;

std::string posterPng()
{
    QImage poster(kPosterSize, QImage::Format_RGB32);
    poster.fill(kPosterRed);
    QPainter painter(&poster);
    painter.fillRect(0, 0, kPosterSize.width(), kPosterFrame, QColor(200, 160, 80));
    painter.fillRect(0, kPosterSize.height() - kPosterFrame, kPosterSize.width(), kPosterFrame,
                     QColor(200, 160, 80));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    poster.save(&buffer, "PNG");
    return bytes.toStdString();
}

/// The operator's news page, with its picture beside it on the server.
void serveNews(PatchServer& server)
{
    server.set("noticias.html", Reply::ok("<html><body style=\"background:#0b0907;color:#c8a050\">"
                                          "<h2>Noticias de Kestrova</h2><p><img src=\"cartel.png\"></p>"
                                          "<p>Servidor de pruebas bajo wine.</p></body></html>"));
    server.set("cartel.png", Reply::ok(posterPng()));
}

/// Whether the news pane at `pane` on the screen shows the poster: nearly all
/// of its red inside, at its own size.
bool showsPoster(const QImage& screen, const QRect& pane)
{
    int red = 0;
    const QRect area = pane.intersected(screen.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            red += screen.pixel(x, y) == (kPosterRed | 0xff000000);
    return red >= kPosterSize.width() * (kPosterSize.height() - 2 * kPosterFrame) * 9 / 10;
}

/// Waits for the news pane at `pane` to show the poster, screenshot after
/// screenshot into `file`; the pane alone goes to `paneFile`.
std::optional<QImage> waitForPoster(const QRect& pane, const fs::path& file, const fs::path& paneFile)
{
    std::optional<QImage> shot;
    if (!waitFor(
            [&] {
                shot = screenshot(file);
                return shot && showsPoster(*shot, pane);
            },
            60000))
        return std::nullopt;
    shot->copy(pane).save(QString::fromStdString(paneFile.string()));
    return shot;
}

std::string textOf(const fs::path& file)
{
    return fs::exists(file) ? readBytes(file) : std::string();
}

std::vector<fs::path> stagingFolders(const fs::path& client)
{
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(client))
        if (item.path().filename().string().starts_with(".kestrova-unzip-"))
            found.push_back(item.path());
    return found;
}

class WineEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = whyWineTestsCannotRun())
            GTEST_SKIP() << *reason;
    }

    void TearDown() override
    {
        for (QProcess* process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    std::string zipBytes(const std::vector<kestrova::testing::ZipEntrySpec>& entries)
    {
        const fs::path file = scratch.path() / "patch.zip";
        writeZip(file, entries);
        return readBytes(file);
    }

    /// Share of the skin's key-colour pixels where the screen still shows
    /// what was there before the window (cut away), and share of the other
    /// pixels where the window changed the screen.
    static std::pair<double, double> cutShares(const QImage& skin, const QImage& before, const QImage& after,
                                               const QPoint& origin)
    {
        int keyPixels = 0, keyUnchanged = 0, otherPixels = 0, otherChanged = 0;
        for (int y = 0; y < skin.height(); y += 2) {
            for (int x = 0; x < skin.width(); x += 2) {
                const QPoint at = origin + QPoint(x, y);
                if (!after.rect().contains(at))
                    continue;
                const bool same = before.pixel(at) == after.pixel(at);
                if (skin.pixel(x, y) == kKeyColour) {
                    ++keyPixels;
                    keyUnchanged += same;
                } else {
                    ++otherPixels;
                    otherChanged += !same;
                }
            }
        }
        return {keyPixels ? double(keyUnchanged) / keyPixels : 0.0,
                otherPixels ? double(otherChanged) / otherPixels : 0.0};
    }

    /// Runs one of the release's tools under wine, as an operator on Windows does.
    static CommandResult runTool(const char* tool, const QStringList& arguments)
    {
        return runCommand(
            QStringLiteral("wine"),
            QStringList{QString::fromStdString((windowsRelease() / "herramientas" / tool).string())} +
                arguments,
            120000);
    }

    /// A new key pair made by kestrova-sign.exe; the "Clave_Publica=..." line it printed.
    std::string makeSigningKey()
    {
        const CommandResult made =
            runTool("kestrova-sign.exe", {QStringLiteral("keygen"), windowsPath(keyFile)});
        EXPECT_TRUE(made.finished && made.exitCode == 0) << made.output.toStdString();
        static const QRegularExpression line(QStringLiteral("^Clave_Publica=\\S+"),
                                             QRegularExpression::MultilineOption);
        return line.match(made.output).captured(0).toStdString();
    }

    /// Puts `bytes` on the server under `name` with the ".sig" kestrova-sign.exe writes for them.
    bool publishSigned(const std::string& name, const std::string& bytes)
    {
        const fs::path file = serverFolder / name;
        fs::create_directories(file.parent_path());
        writeBytes(file, bytes);
        const CommandResult signedFile =
            runTool("kestrova-sign.exe", {QStringLiteral("sign"), windowsPath(keyFile),
                                          windowsPath(serverFolder), QString::fromStdString(name)});
        EXPECT_TRUE(signedFile.finished && signedFile.exitCode == 0)
            << "kestrova-sign.exe sign " << name << ": " << signedFile.output.toStdString();
        return serveFromFolder(name);
    }

    /// Serves what the server folder holds under `name`, and its ".sig".
    bool serveFromFolder(const std::string& name)
    {
        const fs::path file = serverFolder / name;
        const fs::path signature = file.string() + ".sig";
        if (!fs::exists(file) || !fs::exists(signature))
            return false;
        const std::string bytes = readBytes(file);
        // Archives answer byte ranges, as web servers do: a repair fetches only its file's bytes.
        server.set(name,
                   name.ends_with(".zip") ? Reply::ranged(bytes, "\"" + name + "\"") : Reply::ok(bytes));
        server.set(name + ".sig", Reply::ok(readBytes(signature)));
        return true;
    }

    /// A client folder made from the release: the programs, their DLLs, the skin.
    fs::path clientFromRelease(const std::string& publicKeyLine)
    {
        const fs::path client = scratch.path() / "Juegos de Prueba" / "Kestrova Edición Señorial";
        copyFolder(windowsRelease(), client);
        fs::remove_all(client / "herramientas");
        const std::string base = server.url();
        writeBytes(client / "INIT" / "Config.ini",
                   "[KORVEN]\r\nUpdate_url=" + base + "\r\nNoticia_izquierda=" + base +
                       "noticias.html\r\nNoticia_derecha=\r\nNombre_Main=Juego.exe\r\n" + publicKeyLine +
                       "\r\n[BOTONES]\r\nUrl_Web=http://www.example.com/\r\n");
        writeBytes(client / "INIT" / "Update.ini", " 0 \r\n");
        writeBytes(client / "Datos.txt", "datos de la version 0");
        return client;
    }

    ScratchFolder scratch;
    PatchServer server;
    QProcess first;
    QProcess second;
    fs::path serverFolder = scratch.path() / "servidor";
    fs::path keyFile = scratch.path() / "clave del operador.key";
};

TEST_F(WineEndToEndTest, PatchwardenUpdatesAcrossThreeSignedPatchesIncludingItselfAndShowsItsShape)
{
    const std::string publicKey = makeSigningKey();
    ASSERT_FALSE(publicKey.empty()) << "kestrova-sign.exe keygen printed no Clave_Publica line";
    const fs::path client = clientFromRelease(publicKey);
    ASSERT_TRUE(fs::exists(client / "INIT" / "GRAFICOS" / "main.bmp")) << "the release carries the skin";

    // The new launcher is the same program with bytes after its end, which Windows ignores.
    const std::string newLauncher =
        readBytes(windowsRelease() / "patchwarden.exe") + "\nlanzador nuevo (parche 2)\n";
    serveNews(server);
    ASSERT_TRUE(publishSigned("update/Parche1.zip", zipBytes({zipFile("Datos.txt", "datos de la version 1"),
                                                              zipFile("Mapas/norte.map", "norte")})));
    // A map big enough for a binary difference, a few of whose records version 3 rewrites.
    const std::string map2 = randomBytes(1536 * 1024, 11);
    std::string map3 = map2;
    for (std::size_t at = 10000; at + 64 < map3.size(); at += 300000)
        map3.replace(at, 64, randomBytes(64, static_cast<unsigned>(at)));
    ASSERT_TRUE(publishSigned("update/Parche2.zip", zipBytes({zipFile("patchwarden.exe", newLauncher),
                                                              zipFile("Datos.txt", "datos de la version 2"),
                                                              zipFile("Mapas/Sur/sur.map", map2)})));
    // Version 3 as an operator on Windows makes it: kestrova-patch.exe
    // compares the game's files at 2 and 3 and publishes the full archive, its
    // companion of differences and the version, all signed.
    const fs::path game2 = scratch.path() / "juego 2";
    const fs::path game3 = scratch.path() / "juego 3";
    ScratchFolder::write(game2 / "Datos.txt", "datos de la version 2");
    ScratchFolder::write(game2 / "Mapas" / "norte.map", "norte");
    ScratchFolder::write(game2 / "Mapas" / "Sur" / "sur.map", map2);
    ScratchFolder::write(game3 / "Datos.txt", "datos de la version 3");
    ScratchFolder::write(game3 / "Mapas" / "norte.map", "norte");
    ScratchFolder::write(game3 / "Mapas" / "Sur" / "sur.map", map3);
    ScratchFolder::write(serverFolder / "VEREXE.txt", "2\r\n");
    const CommandResult made = runTool(
        "kestrova-patch.exe", {QStringLiteral("crear"), windowsPath(game2), windowsPath(game3),
                               windowsPath(serverFolder), QStringLiteral("--clave"), windowsPath(keyFile)});
    ASSERT_TRUE(made.finished && made.exitCode == 0)
        << "kestrova-patch.exe crear: " << made.output.toStdString();
    for (const std::string name : {"VEREXE.txt", "update/Parche3.zip", "update/Parche3.dif.zip"})
        ASSERT_TRUE(serveFromFolder(name)) << name << " was not published with its signature:\n"
                                           << made.output.toStdString();
    const QString settingsKey = QStringLiteral("Software\\Kestrova\\Client\\Config");
    ASSERT_FALSE(currentUserValue(settingsKey, QStringLiteral("WindowMode")).has_value())
        << "the fresh wine prefix already holds WindowMode";

    const fs::path shots = screenshotFolder();
    const auto empty = screenshot(shots / "before-patchwarden.png");
    ASSERT_TRUE(empty.has_value()) << "import could not read the screen";

    startUnderWine(first, client / "patchwarden.exe", client);
    ASSERT_TRUE(first.waitForStarted(20000)) << "wine did not start";
    const fs::path log = client / "INIT" / "patchwarden.log";
    // The version goes in with the last patch's files; its archive is removed just after.
    ASSERT_TRUE(waitFor(
        [&] {
            return textOf(client / "INIT" / "Update.ini") == " 3 \r\n" &&
                   !fs::exists(client / "INIT" / "Parche3.zip");
        },
        180000))
        << "waited 180 s for INIT\\Update.ini to record version 3 and Parche3.zip to go; it holds \""
        << textOf(client / "INIT" / "Update.ini") << "\"; the log:\n"
        << textOf(log);
    EXPECT_EQ(readBytes(client / "Datos.txt"), "datos de la version 3");
    EXPECT_EQ(readBytes(client / "Mapas" / "norte.map"), "norte");
    EXPECT_TRUE(readBytes(client / "Mapas" / "Sur" / "sur.map") == map3) << "the map is not version 3's";
    // Version 3 came through its companion alone (asked for whole once;
    // its first byte was looked for while patch 2 was applied).
    const auto asked = server.seen();
    const auto wholeRequests = [&asked](const std::string& name) {
        return std::count_if(asked.begin(), asked.end(), [&name](const SeenRequest& request) {
            return request.path.ends_with(name) && request.range.empty();
        });
    };
    EXPECT_EQ(wholeRequests("update/Parche3.dif.zip"), 1) << ::testing::PrintToString(asked);
    EXPECT_EQ(wholeRequests("update/Parche3.zip"), 0) << ::testing::PrintToString(asked);
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(fs::exists(client / "INIT" / ("Parche" + std::to_string(n) + ".zip")));
    ASSERT_TRUE(waitFor(
        [&] { return textOf(log).find("Cliente actualizado correctamente.") != std::string::npos; }, 30000))
        << textOf(log);
    EXPECT_NE(textOf(log).find("Parche3.zip aplicada con sus diferencias."), std::string::npos)
        << textOf(log);
    EXPECT_NE(textOf(log).find("próximo inicio"), std::string::npos)
        << "the log says the new launcher counts from the next start:\n"
        << textOf(log);
    EXPECT_EQ(stagingFolders(client).size(), 1u) << "the old launcher waits aside while it runs";

    // The window, cut to its skin.
    const auto window = waitForWindow(QStringLiteral("patchwarden.exe"), 60000);
    ASSERT_TRUE(window.has_value()) << "waited 60 s for patchwarden's window";
    const auto geometry = windowGeometry(*window);
    ASSERT_TRUE(geometry.has_value());
    const QImage skin = QImage(QString::fromStdString((client / "INIT" / "GRAFICOS" / "main.bmp").string()))
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(skin.isNull());
    EXPECT_EQ(geometry->size(), skin.size()) << "the window takes the size of its skin";
    QTest::qWait(2000); // the last log lines are drawn
    // The left news pane (WebBrowser1) with the page's picture.
    const QRect newsPane(geometry->topLeft() + QPoint(48, 160), QSize(569, 281));
    const auto shot = waitForPoster(newsPane, shots / "patchwarden.png", shots / "patchwarden-news.png");
    ASSERT_TRUE(shot.has_value()) << "waited 60 s for the news picture in patchwarden's left pane; see "
                                  << (shots / "patchwarden.png").string();
    const auto [keyCut, restDrawn] = cutShares(skin, *empty, *shot, geometry->topLeft());
    EXPECT_GT(keyCut, 0.98) << "key-colour pixels where the desktop shows through (the window region)";
    EXPECT_GT(restDrawn, 0.5) << "skin pixels where the window is drawn";
    std::cout << "patchwarden.exe window at " << geometry->x() << "," << geometry->y() << " "
              << geometry->width() << "x" << geometry->height() << "; key pixels cut: " << keyCut * 100
              << " %; screenshot " << (shots / "patchwarden.png").string() << "\n";

    // The window-mode box writes the game's setting to the registry.
    ASSERT_TRUE(clickAt(geometry->topLeft() + QPoint(654, 462)));
    std::optional<QString> windowMode;
    ASSERT_TRUE(waitFor(
        [&] {
            windowMode = currentUserValue(settingsKey, QStringLiteral("WindowMode"));
            return windowMode.has_value();
        },
        30000))
        << "no WindowMode under HKEY_CURRENT_USER\\Software\\Kestrova\\Client\\Config after the click";
    EXPECT_EQ(*windowMode, QStringLiteral("0x1"));
    screenshot(shots / "patchwarden-window-mode.png");

    // The next start runs the new launcher, finds nothing to do but a file an
    // antivirus took away, fetches it again and removes the old launcher.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(20000));
    fs::remove(client / "Mapas" / "norte.map");
    startUnderWine(second, client / "patchwarden.exe", client);
    ASSERT_TRUE(second.waitForStarted(20000));
    ASSERT_TRUE(waitFor([&] { return stagingFolders(client).empty(); }, 60000))
        << "the old launcher was not removed by the next start";
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string text = textOf(log);
            return text.find("Cliente actualizado correctamente.") != std::string::npos &&
                   text.find("Conectando con servidor...") != std::string::npos;
        },
        60000))
        << textOf(log);
    EXPECT_EQ(textOf(client / "INIT" / "Update.ini"), " 3 \r\n");
    EXPECT_EQ(readBytes(client / "Mapas" / "norte.map"), "norte") << textOf(log);
    EXPECT_NE(textOf(log).find("1 archivo reparado."), std::string::npos) << textOf(log);
    EXPECT_EQ(second.state(), QProcess::Running) << "the launcher waits for the player";
}

TEST_F(WineEndToEndTest, SkinrunnerWithItsTrailerOpensOnceAndPlayStartsTheGameFromItsFolder)
{
    const fs::path folder = scratch.path() / "Lanzador Kestrova" / "Versión Señorial";
    copyFolder(windowsRelease(), folder);
    const fs::path game = windowsBuild() / "tests" / "launcher" / "game_start_recorder.exe";
    ASSERT_TRUE(fs::exists(game)) << game;
    fs::copy_file(game, folder / "Juego.exe");
    const fs::path record = scratch.path() / "inicio del juego.txt";
    serveNews(server);

    const CommandResult tool = runCommand(
        QStringLiteral("wine"),
        {QString::fromStdString((windowsRelease() / "herramientas" / "skinrunner-config.exe").string()),
         QStringLiteral("write"), windowsPath(folder / "skinrunner.exe"),
         QStringLiteral("lpage=") + QString::fromStdString(server.url()) + QStringLiteral("noticias.html"),
         QStringLiteral("rpage="), QStringLiteral("runstring=\\Juego.exe kestrova.test 45210"),
         QStringLiteral("sitioweb=http://www.kestrova.test/")},
        120000);
    ASSERT_TRUE(tool.finished) << "waited 120 s for skinrunner-config.exe";
    ASSERT_EQ(tool.exitCode, 0) << tool.output.toStdString();

    QProcessEnvironment env;
    env.insert(QStringLiteral("GAME_START_RECORD"), windowsPath(record));
    startUnderWine(first, folder / "skinrunner.exe", scratch.path(), env);
    ASSERT_TRUE(first.waitForStarted(20000));
    const auto window = waitForWindow(QStringLiteral("skinrunner.exe"), 90000);
    ASSERT_TRUE(window.has_value()) << "waited 90 s for skinrunner's window";

    startUnderWine(second, folder / "skinrunner.exe", scratch.path(), env);
    ASSERT_TRUE(second.waitForFinished(60000)) << "waited 60 s for the second copy to end";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy goes on";

    const auto geometry = windowGeometry(*window);
    ASSERT_TRUE(geometry.has_value());
    // The left news pane (LeftPage) with the page's picture.
    const QRect newsPane(geometry->topLeft() + QPoint(56, 232), QSize(457, 249));
    ASSERT_TRUE(waitForPoster(newsPane, screenshotFolder() / "skinrunner.png",
                              screenshotFolder() / "skinrunner-news.png"))
        << "waited 60 s for the news picture in skinrunner's left pane";
    ASSERT_TRUE(clickAt(geometry->topLeft() + QPoint(700, 520))) << "xdotool could not click Play";
    ASSERT_TRUE(waitFor([&] { return !textOf(record).empty(); }, 60000))
        << "waited 60 s for the game to be started by Play";
    const std::string started = textOf(record);
    EXPECT_NE(started.find("arg=kestrova.test"), std::string::npos) << started;
    EXPECT_NE(started.find("arg=45210"), std::string::npos) << started;
    EXPECT_NE(started.find("program=" + windowsPath(folder / "Juego.exe").toStdString() + "\n"),
              std::string::npos)
        << started;
    EXPECT_NE(started.find("cwd=" + windowsPath(folder).toStdString() + "\n"), std::string::npos)
        << "started in the launcher's folder:\n"
        << started;
    EXPECT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(30000))
        << "the launcher ends after starting the game";
}

TEST_F(WineEndToEndTest, PatchwardenRefusesAPatchAlteredAfterItWasSigned)
{
    const std::string publicKey = makeSigningKey();
    ASSERT_FALSE(publicKey.empty());
    const fs::path client = clientFromRelease(publicKey);
    ASSERT_TRUE(publishSigned("VEREXE.txt", "1\r\n"));
    std::string archive = zipBytes({zipFile("Datos.txt", "datos de la version 1")});
    ASSERT_TRUE(publishSigned("update/Parche1.zip", archive));
    // Someone with access to the server changes one byte; the length stays.
    archive[archive.size() / 2] ^= 0x01;
    server.set("update/Parche1.zip", Reply::ok(archive));

    startUnderWine(first, client / "patchwarden.exe", client);
    ASSERT_TRUE(first.waitForStarted(20000)) << "wine did not start";
    const fs::path log = client / "INIT" / "patchwarden.log";
    ASSERT_TRUE(waitFor(
        [&] {
            return textOf(log).find("La firma de la actualización 1 falta o no es válida; no se aplicó.") !=
                   std::string::npos;
        },
        120000))
        << "waited 120 s for the refusal; the log:\n"
        << textOf(log);
    EXPECT_EQ(readBytes(client / "Datos.txt"), "datos de la version 0");
    EXPECT_EQ(textOf(client / "INIT" / "Update.ini"), " 0 \r\n");
    EXPECT_FALSE(fs::exists(client / "INIT" / "Parche1.zip")) << "the refused archive is deleted";
    EXPECT_TRUE(stagingFolders(client).empty()) << "nothing of it was extracted";
}

} // namespace
