#include "cFileOpR.h"

#include "AtomicFile.h"
#include "ScratchFolder.h"
#include "Utf8Path.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kestrova::updater;

namespace {

TEST(cFileOpRTest, BackSlashRoutinesLookOnlyAtTheLastCharacter)
{
    const struct {
        std::string path;
        std::string added;
        std::string removed;
    } cases[] = {
        {"C:\\Juego", "C:\\Juego\\", "C:\\Juego"},
        {"C:\\", "C:\\", "C:"},
        {"", "", ""},
        {"C:\\\\", "C:\\\\", "C:\\"},              // only one separator goes
        {"C:/Juego/", "C:/Juego/\\", "C:/Juego/"}, // '/' is not the separator here
        {"\\", "\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cFileOpR::AddBackSlash(c.path), c.added);
        EXPECT_EQ(cFileOpR::QuitarBackSlash(c.path), c.removed);
    }
}

// The extension search covers the folder part too, and a name without any
// extension gets "*"; a splitter that looks only at the file name differs here.
TEST(cFileOpRTest, SplitPathFillsEachOutput)
{
    const struct {
        std::string todo;
        std::string path;
        std::string nombre;
        std::string ext;
    } cases[] = {
        {"C:\\Juego\\main.exe", "C:\\Juego", "main.exe", "exe"},
        {"main", "", "main", "*"},
        {"C:\\Datos.old\\readme", "C:\\Datos.old", "readme", "old\\readme"},
        {"archivo.", "", "archivo.", "*"},
        {"C:\\Juego\\", "C:\\Juego", "", "*"},
        {"\\main.tar.gz", "", "main.tar.gz", "gz"},
        {"", "", "", "*"},
        {".ini", "", ".ini", "ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.todo);
        std::string path = "stale", nombre = "stale", ext = "stale";
        cFileOpR::SplitPath(c.todo, path, &nombre, &ext);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(nombre, c.nombre);
        EXPECT_EQ(ext, c.ext);

        std::string pathOnly = "stale";
        cFileOpR::SplitPath(c.todo, pathOnly);
        EXPECT_EQ(pathOnly, c.path);
    }
}

// The input may be one of the outputs; the split must not read what it has
// already overwritten.
TEST(cFileOpRTest, SplitPathInPlace)
{
    std::string text = "C:\\Juego\\main.exe";
    std::string nombre;
    cFileOpR::SplitPath(text, text, &nombre);
    EXPECT_EQ(text, "C:\\Juego");
    EXPECT_EQ(nombre, "main.exe");
}

TEST(cFileOpRTest, QuitarCaracterExReplacesEachOccurrenceOnce)
{
    const struct {
        std::string valor;
        std::string caracter;
        std::optional<std::string> poner;
        std::string result;
    } cases[] = {
        {"aab", "a", std::nullopt, "b"},
        {"a.b.c", ".", "-", "a-b-c"},
        {"a,b", ",", ",,", "a,,b"}, // the inserted text is not scanned again
        {"aaa", "aa", "x", "xa"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"", "a", "x", ""},
        {"a\0b"s, "\0"s, std::nullopt, "ab"},
        // The NUL form drops the NULs that end the text (the rest of a dialog buffer)
        {"C:\\Docs\0a.txt\0b.txt\0\0\0\0"s, "\0"s, "\" \"", "C:\\Docs\" \"a.txt\" \"b.txt"},
        {"\0\0\0"s, "\0"s, "x", ""},
        {"\0a\0"s, "\0"s, "\0\0"s, "\0\0a"s}, // a NUL in the replacement cannot loop
        {"x\0ay"s, "\0a"s, "-", "x-ay"},      // only the match's first character goes
        {"España", "ñ", "n", "Espana"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valor);
        const auto result = c.poner ? cFileOpR::QuitarCaracterEx(c.valor, c.caracter, *c.poner)
                                    : cFileOpR::QuitarCaracterEx(c.valor, c.caracter);
        EXPECT_EQ(result, c.result);
    }
}

TEST(cFileOpRTest, FilterStoresTheDialogForm)
{
    const struct {
        std::string filter;
        std::string stored;
    } cases[] = {
        {"  Texto|*.txt  ", "Texto\0*.txt\0\0"s},
        {"Texto|*.txt|", "Texto\0*.txt\0\0"s},
        {"Texto|*.txt|Todos|*.*", "Texto\0*.txt\0Todos\0*.*\0\0"s},
        {"*.txt", ""},
        {"", ""},
        {"Texto\0*.txt\0\0"s, "Texto\0*.txt\0\0"s}, // already in dialog form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        cFileOpR fileOp;
        fileOp.Filter("Old|*.old");
        fileOp.Filter(c.filter);
        EXPECT_EQ(fileOp.storedFilter(), c.stored);
    }
}

// Stands in for the platform dialog: records what it was asked and answers
// from a queue (nothing queued = the player cancelled).
class FakeChooser final : public FileChooser {
public:
    std::optional<FileChooserResult> chooseFiles(const FileChooserRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        if (selection)
            return FileChooserResult::fromSelection(request, selection->first, selection->second);
        return answer;
    }

    std::vector<FileChooserRequest> requests;
    std::deque<std::optional<FileChooserResult>> answers;
    std::optional<std::pair<std::string, std::vector<std::string>>> selection;
};

struct ShowOpenTest : ::testing::Test {
    ShowOpenTest() { fileOp.setFileChooser(chooser); }
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    cFileOpR fileOp;
};

// Without a filter the dialog would list nothing, without a title it would be
// blank: the defaults must reach the dialog and be kept.
TEST_F(ShowOpenTest, FillsInTheTitleAndFilterDefaults)
{
    EXPECT_FALSE(fileOp.ShowOpen());
    ASSERT_EQ(chooser->requests.size(), 1u);
    const auto& request = chooser->requests[0];
    EXPECT_EQ(request.title, "Abrir");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Todos los Archivos (*.*)");
    EXPECT_EQ(request.filters[0].pattern, "*.*");
    EXPECT_EQ(fileOp.DialogTitle, "Abrir");
    EXPECT_EQ(fileOp.storedFilter(), "Todos los Archivos (*.*)\0*.*\0\0"s);

    // A filter without "|" stores nothing, so the next dialog falls back again.
    fileOp.Filter("*.txt");
    fileOp.ShowOpen();
    ASSERT_EQ(chooser->requests.back().filters.size(), 1u);
    EXPECT_EQ(chooser->requests.back().filters[0].pattern, "*.*");
}

TEST_F(ShowOpenTest, PassesArgumentsAndFieldsToTheDialog)
{
    fileOp.DefaultExt = "ini";
    fileOp.FilterIndex = 2;
    fileOp.InitDir = "C:\\Juego";
    fileOp.FileTitle = "Config.ini";
    fileOp.ShowOpen({.vFileName = "Config.ini",
                     .vTitle = "Elegir",
                     .vFilter = "INI|*.ini|Texto|*.txt",
                     .vFlags = 0x1000,
                     .vhWnd = 77});
    const auto& request = chooser->requests.at(0);
    EXPECT_EQ(request.owner, 77);
    EXPECT_EQ(request.title, "Elegir");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[1].description, "Texto");
    EXPECT_EQ(request.filters[1].pattern, "*.txt");
    EXPECT_EQ(request.filterIndex, 2);
    EXPECT_EQ(request.fileName, "Config.ini");
    EXPECT_EQ(request.fileTitle, "Config.ini");
    EXPECT_EQ(request.initialDir, "C:\\Juego");
    EXPECT_EQ(request.flags, 0x1000);
    EXPECT_EQ(request.defaultExt, "ini");
    // The arguments stay in the fields for the next call.
    EXPECT_EQ(fileOp.hWnd, 77);
    EXPECT_EQ(fileOp.Flags, 0x1000);
    EXPECT_EQ(fileOp.DialogTitle, "Elegir");

    // The dialog's buffers hold 260 characters.
    fileOp.ShowOpen({.vFileName = std::string(300, 'n')});
    EXPECT_EQ(chooser->requests.back().fileName, std::string(260, 'n'));
}

TEST_F(ShowOpenTest, SingleChoiceTakesEachBufferUpToItsNul)
{
    chooser->answers.push_back(
        FileChooserResult{"C:\\Juego\\main.exe\0\0garbage"s, "main.exe\0"s, "C:\\Juego\0"s});
    EXPECT_TRUE(fileOp.ShowOpen());
    EXPECT_EQ(fileOp.FileName, "C:\\Juego\\main.exe");
    EXPECT_EQ(fileOp.FileTitle, "main.exe");
    EXPECT_EQ(fileOp.InitDir, "C:\\Juego");

    // The same through the helper a real dialog uses.
    chooser->answers.push_back(FileChooserResult{});
    chooser->selection = {"/juego", {"main.exe"}};
    EXPECT_TRUE(fileOp.ShowOpen({.vFlags = OFN_ALLOWMULTISELECT}));
    // One file: one quoted path, joined with the platform's separator.
    EXPECT_EQ(fileOp.FileName, "\"" + kestrova::utf8FromPath(fs::path("/juego") / "main.exe") + "\"");
    EXPECT_EQ(fileOp.FileTitle, "\"main.exe\"");
}

// Several files come back as the folder and the names, each quoted, separated
// by single blanks; a raw NUL-separated buffer or unquoted names would break
// the caller's parsing.
TEST_F(ShowOpenTest, MultipleChoiceComesBackQuoted)
{
    fileOp.InitDir = "C:\\Inicio";
    chooser->answers.push_back(FileChooserResult{"C:\\Docs\0a.txt\0b c.txt\0\0"s + std::string(230, '\0'),
                                                 std::string(260, '\0'), "C:\\Inicio\0"s});
    EXPECT_TRUE(fileOp.ShowOpen({.vFlags = OFN_ALLOWMULTISELECT}));
    EXPECT_EQ(fileOp.FileName, "\"C:\\Docs\" \"a.txt\" \"b c.txt\"");
    EXPECT_EQ(fileOp.FileTitle, "\"\"");
    EXPECT_EQ(fileOp.InitDir, "\"C:\\Inicio\"");

    chooser->answers.push_back(FileChooserResult{});
    chooser->selection = {"C:\\Docs", {"a.txt", "b.txt"}};
    EXPECT_TRUE(fileOp.ShowOpen());
    EXPECT_EQ(fileOp.FileName, "\"C:\\Docs\" \"a.txt\" \"b.txt\"");
    EXPECT_EQ(fileOp.InitDir, "\"\"C:\\Inicio\"\""); // the field, quoted before, is quoted again
}

TEST_F(ShowOpenTest, CancelFillsTheErrorRecordOnlyWithCancelError)
{
    fileOp.FileName = "antes.txt";
    EXPECT_FALSE(fileOp.ShowOpen());
    EXPECT_EQ(fileOp.lastError().number, 0);
    EXPECT_EQ(fileOp.FileName, "antes.txt");

    fileOp.CancelError = true;
    EXPECT_FALSE(fileOp.ShowOpen());
    EXPECT_EQ(fileOp.lastError().number, 32755);
    EXPECT_EQ(fileOp.lastError().source, "cComDlgR.ShowOpen");
    EXPECT_EQ(fileOp.lastError().description, "Error en Abrir (clase cComDlgR)");
    EXPECT_EQ(fileOp.FileName, "antes.txt");

    // The next call starts with a clear record.
    chooser->answers.push_back(FileChooserResult{"x.txt\0"s, "x.txt\0"s, ""});
    EXPECT_TRUE(fileOp.ShowOpen());
    EXPECT_EQ(fileOp.lastError().number, 0);
    EXPECT_TRUE(fileOp.lastError().source.empty());
    EXPECT_TRUE(fileOp.lastError().description.empty());
}

TEST(cFileOpRTest, WithoutAChooserEveryDialogFails)
{
    cFileOpR fileOp;
    fileOp.CancelError = true;
    EXPECT_FALSE(fileOp.ShowOpen());
    EXPECT_EQ(fileOp.lastError().number, 32755);
}

TEST_F(ShowOpenTest, ActionOneOpensTheDialog)
{
    fileOp.Action(0);
    fileOp.Action(2);
    EXPECT_TRUE(chooser->requests.empty());
    fileOp.Action(1);
    EXPECT_EQ(chooser->requests.size(), 1u);
}

// The INI members go through the same rules as the rest of the program; here
// through a folder name that is not plain ASCII.
TEST(cFileOpRTest, IniMembersReadWriteAndDelete)
{
    ScratchFolder scratch;
    const auto folder = scratch.path() / kestrova::pathFromUtf8("Configuración");
    fs::create_directories(folder);
    const auto file = kestrova::utf8FromPath(folder / "Juego.ini");
    cFileOpR fileOp;

    EXPECT_EQ(fileOp.GetSetting(file, "A", "k"), "");
    EXPECT_EQ(fileOp.LeerIni(file, "A", "k", "def"), "def");
    EXPECT_TRUE(fileOp.GuardarIni(file, "A", "k", "uno"));
    EXPECT_TRUE(fileOp.SaveSetting(file, "A", "vacio", ""));
    EXPECT_TRUE(fileOp.SaveSetting(file, "B", "j", "dos"));
    EXPECT_EQ(kestrova::readWholeFile(folder / "Juego.ini").value(),
              "[A]\r\nk=uno\r\nvacio=\r\n[B]\r\nj=dos\r\n");
    EXPECT_EQ(fileOp.LeerIni(file, "a", "K"), "uno");
    EXPECT_EQ(fileOp.GetSetting(file, "A", "vacio", "def"), "def");

    EXPECT_TRUE(fileOp.DeleteSetting(file, "A", "k"));
    EXPECT_EQ(fileOp.GetSetting(file, "A", "k", "def"), "def");
    EXPECT_EQ(fileOp.GetSetting(file, "B", "j"), "dos");
    EXPECT_TRUE(fileOp.DeleteSetting(file, "B", "")); // empty key: the whole section
    EXPECT_EQ(kestrova::readWholeFile(folder / "Juego.ini").value(), "[A]\r\nvacio=\r\n");

    EXPECT_FALSE(fileOp.GuardarIni(kestrova::utf8FromPath(folder / "no" / "x.ini"), "A", "k", "v"));
}

} // namespace
