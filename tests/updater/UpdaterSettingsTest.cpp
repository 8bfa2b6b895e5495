#include "UpdaterSettings.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

constexpr auto kFullFile = "[KORVEN]\r\n"
                           "Update_url=http://updates.example.com/cliente/\r\n"
                           "Noticia_izquierda=http://www.example.com/izq.html\r\n"
                           "Noticia_derecha=http://www.example.com/der.html\r\n"
                           "Nombre_Main=Juego.exe\r\n"
                           "\r\n"
                           "[BOTONES]\r\n"
                           "Url_Web=http://www.example.com/\r\n"
                           "Url_Facebook=http://www.facebook.com/example\r\n"
                           "Url_Foro=http://foro.example.com/\r\n";

std::vector<std::string> fieldsOf(const UpdaterSettings& s)
{
    return {s.INI_Update_url, s.INI_Noticia_izquierda, s.INI_Noticia_derecha, s.INI_Nombre_Main,
            s.INI_Url_Web,    s.INI_Url_Facebook,      s.INI_Url_Foro};
}

struct LoadCase {
    const char* what;
    std::optional<std::string> file; // nothing: no INIT/Config.ini at all
    std::vector<std::string> expected;
};

// Each setting must come from its own section and key; a swapped pair, a
// wrong section or an empty value taken as a setting shows up here.
TEST(UpdaterSettingsTest, CargarIniFillsEachSettingFromItsKey)
{
    const std::string T = "Text1";
    const LoadCase cases[] = {
        {"no file", std::nullopt, {T, T, T, T, T, T, T}},
        {"complete file",
         kFullFile,
         {"http://updates.example.com/cliente/", "http://www.example.com/izq.html",
          "http://www.example.com/der.html", "Juego.exe", "http://www.example.com/",
          "http://www.facebook.com/example", "http://foro.example.com/"}},
        {"empty Nombre_Main",
         "[KORVEN]\r\nNombre_Main=\r\nUpdate_url=http://u/\r\n",
         {"http://u/", T, T, T, T, T, T}},
        {"only BOTONES",
         "[BOTONES]\r\nUrl_Web=w\r\nUrl_Facebook=f\r\nUrl_Foro=o\r\n",
         {T, T, T, T, "w", "f", "o"}},
        {"keys in the wrong section",
         "[BOTONES]\r\nUpdate_url=u\r\n[KORVEN]\r\nUrl_Web=w\r\n",
         {T, T, T, T, T, T, T}},
        {"empty file", "", {T, T, T, T, T, T, T}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder app;
        if (c.file)
            ScratchFolder::write(app.path() / "INIT" / "Config.ini", *c.file);
        UpdaterSettings settings;
        Cargar_INI(app.path(), settings);
        EXPECT_EQ(fieldsOf(settings), c.expected);
    }
}

// A setting the file lacks keeps its current text without surrounding spaces;
// a longer one is cut to 254 characters.
TEST(UpdaterSettingsTest, CargarIniKeepsTrimmedCurrentTextAndCutsLongValues)
{
    ScratchFolder app;
    const std::string longUrl = "http://" + std::string(293, 'a'); // 300 characters
    ScratchFolder::write(app.path() / "INIT" / "Config.ini", "[KORVEN]\nUpdate_url=" + longUrl + "\n");
    UpdaterSettings settings;
    settings.INI_Nombre_Main = "  Juego.exe  ";
    settings.INI_Url_Foro = "   ";
    Cargar_INI(app.path(), settings);
    EXPECT_EQ(settings.INI_Update_url, longUrl.substr(0, 254));
    EXPECT_EQ(settings.INI_Nombre_Main, "Juego.exe");
    EXPECT_EQ(settings.INI_Url_Foro, "");
}

// The folder of the executable may end with a separator (a drive root); the
// file is then found all the same, with no doubled separator in its path.
TEST(UpdaterSettingsTest, ConfigFileUnderAFolderEndingWithASeparator)
{
    EXPECT_EQ(configFilePath(fs::path("/")), fs::path("/INIT/Config.ini"));
    EXPECT_EQ(configFilePath(fs::path("/juego")), fs::path("/juego/INIT/Config.ini"));

    ScratchFolder app;
    ScratchFolder::write(app.path() / "INIT" / "Config.ini", kFullFile);
    const fs::path withSeparator = app.path() / "";
    EXPECT_EQ(configFilePath(withSeparator), app.path() / "INIT" / "Config.ini");
    UpdaterSettings settings;
    Cargar_INI(withSeparator, settings);
    EXPECT_EQ(settings.INI_Nombre_Main, "Juego.exe");
}

TEST(UpdaterSettingsTest, LeerIniGivesTheDefaultForMissingOrEmptyValues)
{
    ScratchFolder app;
    const auto file = app.path() / "Config.ini";
    ScratchFolder::write(file, "[KORVEN]\nNombre_Main=\nUpdate_url=u\n");
    EXPECT_EQ(Leer_INI(file, "KORVEN", "Nombre_Main", "Text1"), "Text1");
    EXPECT_EQ(Leer_INI(file, "KORVEN", "Noticia_derecha", "d"), "d");
    EXPECT_EQ(Leer_INI(file, "KORVEN", "Update_url", "d"), "u");
    EXPECT_EQ(Leer_INI(app.path() / "absent.ini", "KORVEN", "Update_url", "d"), "d");
}

} // namespace

// The optional signing key: absent means no signatures are asked for, and it
// never defaults to "Text1", which would turn every update into a refusal.
TEST(UpdaterSettingsTest, PublicKeyIsOptional)
{
    const struct {
        const char* file;
        std::string expected;
    } cases[] = {
        {"[KORVEN]\r\nUpdate_url=http://u/\r\n", ""},
        {"[KORVEN]\r\nClave_Publica=\r\n", ""},
        {"[KORVEN]\r\nClave_Publica = AbC+/0= \r\n", "AbC+/0="},
        {"[BOTONES]\r\nClave_Publica=AbC\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder app;
        ScratchFolder::write(app.path() / "INIT" / "Config.ini", c.file);
        UpdaterSettings settings;
        Cargar_INI(app.path(), settings);
        EXPECT_EQ(settings.Clave_Publica, c.expected);
    }
}

// What the operator lets happen after a failed update: only "permitir" (in
// any letter case, in [KORVEN]) lets the game start; anything else, or no
// key, keeps it from starting as before.
TEST(UpdaterSettingsTest, AFailedUpdateLetsPlayOnlyWhenTheOperatorSaysPermitir)
{
    const struct {
        const char* file;
        bool allows;
    } cases[] = {
        {"[KORVEN]\r\nUpdate_url=http://u/\r\n", false},
        {"[KORVEN]\r\nActualizacion_fallida=permitir\r\n", true},
        {"[KORVEN]\r\nactualizacion_fallida = PERMITIR \r\n", true},
        {"[KORVEN]\r\nActualizacion_fallida=bloquear\r\n", false},
        {"[KORVEN]\r\nActualizacion_fallida=\r\n", false},
        {"[BOTONES]\r\nActualizacion_fallida=permitir\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder app;
        ScratchFolder::write(app.path() / "INIT" / "Config.ini", c.file);
        UpdaterSettings settings;
        Cargar_INI(app.path(), settings);
        EXPECT_EQ(failedUpdateAllowsPlay(settings), c.allows);
    }
}

// The archives' mirrors: every http:// or https:// folder in the order
// listed, the list read whole however long; an address the launcher could
// not use is left out with a line that names it, and the rest still count.
TEST(UpdaterSettingsTest, MirrorsAreTheUsableAddressesOfEspejosInTheirOrder)
{
    const std::string longList = "http://a.example/" + std::string(240, 'x') + "/ https://b.example/c/";
    const struct {
        std::string file;
        std::vector<std::string> addresses;
        std::vector<std::string> refused;
    } cases[] = {
        {"[KORVEN]\r\nUpdate_url=http://u/\r\n", {}, {}},
        {"[KORVEN]\r\nEspejos=\r\n", {}, {}},
        {"[KORVEN]\r\nEspejos = https://cdn.example/cliente/  http://127.0.0.1:8080/\t\r\n",
         {"https://cdn.example/cliente/", "http://127.0.0.1:8080/"},
         {}},
        {"[KORVEN]\r\nEspejos=" + longList + "\r\n",
         {"http://a.example/" + std::string(240, 'x') + "/", "https://b.example/c/"},
         {}},
        {"[KORVEN]\r\nEspejos=ftp://f.example/ HTTP://A.example/ http://sin-barra http:///c/ https://b/\r\n",
         {"HTTP://A.example/", "https://b/"},
         {"Se deja fuera el espejo «ftp://f.example/» de INIT\\Config.ini: no es una dirección http:// ni "
          "https://.",
          "Se deja fuera el espejo «http://sin-barra» de INIT\\Config.ini: no termina en «/».",
          "Se deja fuera el espejo «http:///c/» de INIT\\Config.ini: no nombra ningún servidor."}},
        {"[KORVEN]\r\nUpdate_url=http://u/\r\nEspejos=http://m/ http://u/ http://m/\r\n",
         {"http://m/"},
         {"Se deja fuera el espejo «http://u/» de INIT\\Config.ini: es la propia Update_url, a la que "
          "siempre se acude la última.",
          "Se deja fuera el espejo «http://m/» de INIT\\Config.ini: ya está en la lista."}},
        {"[BOTONES]\r\nEspejos=http://m/\r\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder app;
        ScratchFolder::write(app.path() / "INIT" / "Config.ini", c.file);
        UpdaterSettings settings;
        Cargar_INI(app.path(), settings);
        const ArchiveMirrors mirrors = archiveMirrors(settings);
        EXPECT_EQ(mirrors.addresses, c.addresses);
        EXPECT_EQ(mirrors.refused, c.refused);
    }
}
