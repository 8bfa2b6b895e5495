#include "AtomicFile.h"
#include "UpdaterSettings.h"
#include "Utf8Path.h"
#include "VersionFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

// The client folder is wherever the player installed the game: a drive root,
// a folder with blanks, a folder with accents. The settings and the version
// must be read from, and written to, the files in that folder.
void exerciseClientFolder(const fs::path& folder)
{
    SCOPED_TRACE(kestrova::utf8FromPath(folder));
    fs::create_directories(folder / "INIT");
    ASSERT_TRUE(kestrova::writeFileAtomically(
        folder / "INIT" / "Config.ini", "[KORVEN]\r\nUpdate_url=http://127.0.0.1:8080/cliente/\r\n"
                                        "Nombre_Main=Juego.exe\r\n[BOTONES]\r\nUrl_Foro=http://foro/\r\n"));
    UpdaterSettings settings;
    Cargar_INI(folder, settings);
    EXPECT_EQ(settings.INI_Update_url, "http://127.0.0.1:8080/cliente/");
    EXPECT_EQ(settings.INI_Nombre_Main, "Juego.exe");
    EXPECT_EQ(settings.INI_Url_Foro, "http://foro/");
    EXPECT_EQ(settings.INI_Url_Web, "Text1");

    const fs::path versionFile = folder / "INIT" / "Update.ini";
    ASSERT_TRUE(Guardar_Version(versionFile, 12));
    EXPECT_EQ(kestrova::readWholeFile(versionFile).value(), " 12 \r\n");
    const VersionRead read = Leer_Version(versionFile);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.version, 12);

    // The names keep their spelling and letter case on disk.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "INIT"))
        names.push_back(kestrova::utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Config.ini", "Update.ini"}));
}

TEST(ClientFolderPaths, FolderWithBlanksAndAccents)
{
    ScratchFolder scratch;
    exerciseClientFolder(scratch.path() / "Juegos" / kestrova::pathFromUtf8("Mi Canci\xC3\xB3n"));
}

#ifdef _WIN32
TEST(ClientFolderPaths, DriveRoot)
{
    const fs::path root = "C:\\";
    ASSERT_FALSE(fs::exists(root / "INIT")) << "C:\\INIT exists already; not touching it";
    exerciseClientFolder(root);
    EXPECT_EQ(configFilePath(root), fs::path("C:\\INIT\\Config.ini"));
    fs::remove_all(root / "INIT");
}

TEST(ClientFolderPaths, DriveLetterFolderWithAccents)
{
    const fs::path folder = fs::path("C:\\Juegos") / kestrova::pathFromUtf8("Canci\xC3\xB3n");
    ASSERT_FALSE(fs::exists("C:\\Juegos")) << "C:\\Juegos exists already; not touching it";
    exerciseClientFolder(folder);
    EXPECT_TRUE(fs::exists(L"C:\\Juegos\\Canci\u00F3n\\INIT\\Update.ini"));
    fs::remove_all("C:\\Juegos");
}
#endif

} // namespace
