/*
 * Checks how two sets of registry routines, Registros and Registro, read and write the game
 * settings through a FileRegistry backed by a .reg text file. The fixture gives its tests a fresh
 * temporary folder; they usually seed the file through a separate FileRegistry, run the routine
 * under test, then parse the file again to see what really reached the disk. The two sets differ
 * on purpose in the tests: Registros creates a missing key when writing and reads numbers with a
 * default, while Registro leaves a missing key alone and returns a TaggedValue. Further tests
 * cover a racing writer, damaged and unreadable files, and two processes writing at once.
 */
#include "FileRegistry.h"
#include "ForwardingRegistry.h"
#include "GameSettingsKeys.h"
#include "RegFile.h"
#include "Registro.h"
#include "Registros.h"

#include "AtomicFile.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

// The parsed tree is searched by full path, root name included, while the routines take
// reg::kCurrentUser and kGameSettingsKeyPath separately. Both must name the same key, or
// storedValue finds nothing.
constexpr std::string_view kFullKey = "HKEY_CURRENT_USER\\Software\\Kestrova\\Client\\Config";

// Takes int so that values above 127, such as 255, can be listed without a narrowing error. A
// dword is written lowest byte first: bytes({2, 0, 0, 0}) is 2.
std::string bytes(std::initializer_list<int> list)
{
    std::string result;
    for (int b : list)
        result += static_cast<char>(b);
    return result;
}

class GameSettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/kestrova-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // The "kestrova" subfolder is deliberately not created: tests look for its absence to
        // prove that nothing was written.
        m_file = m_folder / "kestrova" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    /// Stores a value as another program (or the game client) would.
    void storeRaw(std::string_view name, std::uint32_t type, const std::string& data)
    {
        // A separate FileRegistry on the same file, so the store under test can learn of the value
        // only through the disk.
        FileRegistry other(m_file);
        RegKey key = 0;
        ASSERT_EQ(other.createKey(reg::kCurrentUser, kGameSettingsKeyPath, key), reg::kSuccess);
        // The data goes in exactly as given, with no terminating zero added; a row that wants one
        // has to include it in its string.
        ASSERT_EQ(other.setValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
                  reg::kSuccess);
        other.closeKey(key);
    }

    RegFileContent fileContent() const
    {
        // An absent file is parsed as empty text, so callers get an empty tree instead of a crash.
        const auto text = readWholeFile(m_file);
        return parseRegFile(text ? *text : "");
    }

    // The result points into content, so content must outlive it; null means that the key or the
    // value is absent.
    const RegistryValue* storedValue(const RegFileContent& content, std::string_view name) const
    {
        return content.tree.findValue(kFullKey, name);
    }

    fs::path m_folder;
    fs::path m_file;
};

TEST_F(GameSettingsStore, PatchwardenCreatesTheMissingKeyOnWrite)
{
    FileRegistry store(m_file);
    Registros::Guardar_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, gamesettings::kWindowMode, 1);

    const RegFileContent content = fileContent();
    ASSERT_TRUE(content.complete());
    const RegistryValue* value = storedValue(content, "WindowMode");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, reg::kTypeDword);
    // The number 1 as a dword, lowest byte first; the next check looks at the same value in its
    // text form.
    EXPECT_EQ(value->data, bytes({1, 0, 0, 0}));
    EXPECT_NE(readWholeFile(m_file)->find("\"WindowMode\"=dword:00000001"), std::string::npos);
    EXPECT_EQ(Registros::Leer_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "WindowMode", 0), 1);
}

TEST_F(GameSettingsStore, SkinrunnerNeverCreatesTheKey)
{
    FileRegistry store(m_file);
    // Run twice below, first with no file at all and then with a file that lacks the game's key.
    // The results of the writes are not looked at; only the disk shows that they did nothing.
    const auto applyOptions = [&] {
        Registro::SetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, gamesettings::kId, "Jugador",
                                reg::kTypeSz);
        for (auto name : {gamesettings::kResolution, gamesettings::kResolutionA, gamesettings::kColorDepth,
                          gamesettings::kMusicOnOff, gamesettings::kSoundOnOff})
            Registro::SetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, name, 1, reg::kTypeDword);
    };

    applyOptions();
    EXPECT_FALSE(fs::exists(m_folder / "kestrova"));

    // Another key exists, but not the game's: the file stays byte for byte.
    FileRegistry other(m_file);
    RegKey key = 0;
    ASSERT_EQ(other.createKey(reg::kCurrentUser, "Software\\Other", key), reg::kSuccess);
    other.closeKey(key);
    const auto before = readWholeFile(m_file);
    applyOptions();
    EXPECT_EQ(readWholeFile(m_file), before);
}

TEST_F(GameSettingsStore, ReadsNeverCreateAnything)
{
    FileRegistry store(m_file);
    // The last argument is the default, handed back because there is no key to read.
    EXPECT_EQ(Registros::Leer_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "WindowMode", 0), 0);
    EXPECT_TRUE(
        Registro::GetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, "WindowMode").isEmpty());
    EXPECT_FALSE(fs::exists(m_folder / "kestrova"));
}

// One stored value and what each set of routines makes of it. No row stores 7, so a 7 in
// patchwardenReads means that the value was refused and the default came back: the text "2" gives
// 7 there but TaggedValue("2") from Registro.
struct ReadRow {
    const char* label;
    std::optional<std::pair<std::uint32_t, std::string>> stored; // nothing: value absent
    std::int32_t patchwardenReads;                               // with default 7
    TaggedValue skinrunnerReads;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as ReadRow.
void PrintTo(const ReadRow& row, std::ostream* out)
{
    *out << row.label;
}

class GameSettingsRead : public GameSettingsStore, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(GameSettingsRead, EachProgramReadsItsOwnWay)
{
    const ReadRow& row = GetParam();
    // For the row without a value another one is stored instead, so the key exists and only
    // "Resolution" is missing; a missing key would be a different case.
    if (row.stored)
        storeRaw("Resolution", row.stored->first, row.stored->second);
    else
        storeRaw("Other", reg::kTypeDword, bytes({1, 0, 0, 0}));

    FileRegistry store(m_file);
    EXPECT_EQ(Registros::Leer_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "Resolution", 7),
              row.patchwardenReads);
    EXPECT_EQ(Registro::GetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, "Resolution"),
              row.skinrunnerReads);
}

// Strings with an embedded zero pass their length, 8 for "Jugador" plus its zero, because
// construction from a bare literal would stop at the zero. Four bytes of 255 read as a signed
// 32-bit number give -1, and an eight-byte dword is refused by both readers. The labels become
// part of the test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, GameSettingsRead,
    ::testing::Values(
        ReadRow{"textTwo", std::pair{reg::kTypeSz, std::string("2")}, 7, TaggedValue("2")},
        ReadRow{"dwordTwo", std::pair{reg::kTypeDword, bytes({2, 0, 0, 0})}, 2, TaggedValue(2)},
        ReadRow{"dwordAllOnes", std::pair{reg::kTypeDword, bytes({255, 255, 255, 255})}, -1, TaggedValue(-1)},
        ReadRow{"emptyText", std::pair{reg::kTypeSz, std::string()}, 7, TaggedValue("")},
        ReadRow{"textWithTerminatingZero", std::pair{reg::kTypeSz, std::string("Jugador\0", 8)}, 7,
                TaggedValue(std::string("Jugador\0", 8))},
        ReadRow{"expandText", std::pair{reg::kTypeExpandSz, std::string("%TEMP%\0", 7)}, 7, TaggedValue()},
        ReadRow{"binary", std::pair{reg::kTypeBinary, bytes({2, 0, 0, 0})}, 7, TaggedValue()},
        ReadRow{"dwordTooLong", std::pair{reg::kTypeDword, bytes({2, 0, 0, 0, 0, 0, 0, 0})}, 7,
                TaggedValue()},
        ReadRow{"missingValue", std::nullopt, 7, TaggedValue()}),
    [](const ::testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.label); });

TEST_F(GameSettingsStore, DwordTwoBecomesTheTextTwo)
{
    storeRaw("Resolution", reg::kTypeDword, bytes({2, 0, 0, 0}));
    FileRegistry store(m_file);
    EXPECT_EQ(Registro::GetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, "Resolution").toText(),
              "2");
}

TEST_F(GameSettingsStore, SkinrunnerWritesTextWithoutZeroAndNumbersAsDwords)
{
    // Seeds the key: SetRegSetting does not create it, and without this line none of the writes
    // below would be stored.
    storeRaw("Other", reg::kTypeDword, bytes({0, 0, 0, 0}));
    FileRegistry store(m_file);
    const auto write = [&](std::string_view name, const TaggedValue& value, std::int32_t type) {
        Registro::SetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, name, value, type);
    };
    write("ID", "", reg::kTypeSz);
    write("Nick", "Peña", reg::kTypeSz);
    // The requested type decides the stored form, so the text "3" is converted and ends up as the
    // bytes 3, 0, 0, 0.
    write("Resolution", "3", reg::kTypeDword);
    write("ColorDepth", 1, reg::kTypeDword);
    write("Music", "encendida", reg::kTypeDword); // not a number: nothing stored
    write("Binary", 5, reg::kTypeBinary);         // neither text nor number type: nothing stored

    const RegFileContent content = fileContent();
    ASSERT_TRUE(content.complete());
    ASSERT_NE(storedValue(content, "ID"), nullptr);
    // Empty text is stored as a value with zero bytes of data, which is not the same as an absent
    // value.
    EXPECT_EQ(*storedValue(content, "ID"), (RegistryValue{"ID", reg::kTypeSz, ""}));
    ASSERT_NE(storedValue(content, "Nick"), nullptr);
    EXPECT_EQ(*storedValue(content, "Nick"), (RegistryValue{"Nick", reg::kTypeSz, "Peña"}));
    ASSERT_NE(storedValue(content, "Resolution"), nullptr);
    EXPECT_EQ(*storedValue(content, "Resolution"),
              (RegistryValue{"Resolution", reg::kTypeDword, bytes({3, 0, 0, 0})}));
    ASSERT_NE(storedValue(content, "ColorDepth"), nullptr);
    EXPECT_EQ(storedValue(content, "ColorDepth")->data, bytes({1, 0, 0, 0}));
    EXPECT_EQ(storedValue(content, "Music"), nullptr);
    EXPECT_EQ(storedValue(content, "Binary"), nullptr);

    EXPECT_EQ(Registro::GetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, "ID"), TaggedValue(""));
    EXPECT_EQ(Registro::GetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, "Nick"),
              TaggedValue("Peña"));
}

TEST_F(GameSettingsStore, ResultCodesOfTheInnerRoutines)
{
    storeRaw("Blob", reg::kTypeBinary, bytes({1}));
    FileRegistry store(m_file);
    RegKey key = 0;
    ASSERT_EQ(store.openKey(reg::kCurrentUser, kGameSettingsKeyPath, reg::kAccessAllBasic, key),
              reg::kSuccess);

    // A recognisable starting value, to show that an unsupported type (-1) and a missing value
    // leave the caller's variable untouched.
    TaggedValue value("unchanged");
    EXPECT_EQ(Registro::ReadRegValue(store, key, "Blob", value), -1);
    EXPECT_EQ(value, TaggedValue("unchanged"));
    EXPECT_EQ(Registro::ReadRegValue(store, key, "Missing", value), reg::kFileNotFound);
    EXPECT_EQ(value, TaggedValue("unchanged"));
    EXPECT_EQ(Registro::ReadRegValue(store, 0, "Blob", value), reg::kInvalidHandle);
    EXPECT_EQ(Registro::WriteRegValue(store, key, "Blob", 3, 9), reg::kSuccess);
    // WriteRegValue takes the type before the value, the reverse of SetRegSetting.
    EXPECT_EQ(Registro::WriteRegValue(store, 0, "X", reg::kTypeDword, 1), reg::kInvalidHandle);
    EXPECT_EQ(store.closeKey(key), reg::kSuccess);

    // Starts as a non-zero number to show that a failed openKey resets the handle to 0 and does
    // not leave the old one in place.
    RegKey missing = 1234;
    EXPECT_EQ(store.openKey(reg::kCurrentUser, "Software\\Nowhere", reg::kAccessAllBasic, missing),
              reg::kFileNotFound);
    EXPECT_EQ(missing, 0u);
}

/// Wraps a store and lets another writer lengthen a text value between the
/// size query and the read, as a racing program could.
class GrowingTextStore final : public ForwardingRegistry {
public:
    using ForwardingRegistry::ForwardingRegistry;
    std::int32_t queryValue(RegKey key, std::string_view name, std::uint32_t* type, char* data,
                            std::uint32_t* size) override
    {
        // The size query passes no buffer and goes straight through. Once a buffer comes, the
        // stored text is replaced first, so a buffer sized for the 3 bytes of "abc" meets 18 bytes
        // and the forwarded call reports kMoreData.
        if (data) {
            const std::string longer = "a much longer text";
            inner().setValue(key, name, reg::kTypeSz, longer.data(),
                             static_cast<std::uint32_t>(longer.size()));
        }
        return ForwardingRegistry::queryValue(key, name, type, data, size);
    }
};

TEST_F(GameSettingsStore, TextThatGrowsBetweenQueriesReadsAsEmpty)
{
    storeRaw("ID", reg::kTypeSz, "abc");
    FileRegistry file(m_file);
    GrowingTextStore store(file);
    RegKey key = 0;
    ASSERT_EQ(store.openKey(reg::kCurrentUser, kGameSettingsKeyPath, reg::kAccessAllBasic, key),
              reg::kSuccess);
    TaggedValue value("before");
    EXPECT_EQ(Registro::ReadRegValue(store, key, "ID", value), reg::kMoreData);
    // Unlike the failures in ResultCodesOfTheInnerRoutines, this one clears the variable, so the
    // old "before" must not survive.
    EXPECT_TRUE(value.isEmpty());
    store.closeKey(key);
}

TEST_F(GameSettingsStore, DamagedFileReadsWhatItCanAndIsKeptBeforeReplacing)
{
    // Two kinds of damage: a stray line between two good values, and a last line cut off inside
    // its quotes. Reading must go on past the first, so SoundOnOff is still found, and must drop
    // the unfinished ID.
    const std::string damaged = std::string("Windows Registry Editor Version 5.00\r\n\r\n[") +
                                std::string(kFullKey) +
                                "]\r\n\"MusicOnOff\"=dword:00000001\r\n#%& stray text\r\n"
                                "\"SoundOnOff\"=dword:00000001\r\n\"ID\"=\"Jug";
    fs::create_directories(m_file.parent_path());
    ASSERT_TRUE(writeFileAtomically(m_file, damaged));

    FileRegistry store(m_file);
    EXPECT_EQ(Registros::Leer_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "MusicOnOff", 0), 1);
    EXPECT_EQ(Registros::Leer_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "SoundOnOff", 0), 1);
    EXPECT_TRUE(Registro::GetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath, "ID").isEmpty());
    EXPECT_EQ(*readWholeFile(m_file), damaged); // reading changed nothing

    // The first write has to replace the damaged file, and it must set aside a copy of the old
    // bytes before doing so.
    Registros::Guardar_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "WindowMode", 1);

    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(m_file.parent_path()))
        if (entry.path().filename().string().starts_with("registry.reg.damaged-"))
            copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*readWholeFile(copies.front()), damaged);

    const RegFileContent content = fileContent();
    EXPECT_TRUE(content.complete());
    EXPECT_NE(storedValue(content, "MusicOnOff"), nullptr);
    EXPECT_NE(storedValue(content, "SoundOnOff"), nullptr);
    EXPECT_NE(storedValue(content, "WindowMode"), nullptr);

    // The file is whole again: the next write keeps no further copy.
    Registros::Guardar_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath, "WindowMode", 0);
    std::size_t copiesAfter = 0;
    // The comparison adds 1 for a matching name and 0 otherwise.
    for (const auto& entry : fs::directory_iterator(m_file.parent_path()))
        copiesAfter += entry.path().filename().string().starts_with("registry.reg.damaged-");
    EXPECT_EQ(copiesAfter, 1u);
}

TEST_F(GameSettingsStore, UnreadableFileIsNeverReplaced)
{
    // A folder at this path exists but cannot be read as a file, which must not be mistaken for an
    // absent file that may be created.
    fs::create_directories(m_file); // a folder where the file should be
    FileRegistry store(m_file);
    RegKey key = 0;
    EXPECT_NE(store.createKey(reg::kCurrentUser, kGameSettingsKeyPath, key), reg::kSuccess);
    EXPECT_TRUE(fs::is_directory(m_file));
}

/// Runs `work` in a child process once the parent closes the start pipe's
/// writing end; returns the pid.
pid_t startWriter(const int (&startPipe)[2], const std::function<void()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(startPipe[1]);
        // The child closes its own copy of the writing end first, since read reports end of file
        // only when no process holds that end open. Nothing is ever sent: read blocks until the
        // parent closes its end after both forks, then returns 0, which releases the two writers
        // together.
        char byte;
        while (::read(startPipe[0], &byte, 1) > 0) {
        }
        // The child leaves through _exit right after this, so it never returns into the test and
        // cannot run TearDown, which would delete the folder the other processes are using.
        work();
        ::_exit(0);
    }
    return pid;
}

TEST_F(GameSettingsStore, TwoProgramsWritingAtOnceLoseNothing)
{
    constexpr int kRounds = 5;
    constexpr int kValuesPerWriter = 60;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove_all(m_file.parent_path());
        // Creates the key before the race. SetRegSetting skips a missing key, so its early values
        // would otherwise be lost whenever it ran ahead of the other writer.
        storeRaw("Seed", reg::kTypeDword, bytes({0, 0, 0, 0}));

        int startPipe[2];
        ASSERT_EQ(::pipe(startPipe), 0);
        // Each child opens its own FileRegistry after the fork, as separate programs would. The
        // name prefixes P and S never overlap, so a value missing at the end can only be one
        // writer's update undone by the other.
        const pid_t patchwarden = startWriter(startPipe, [&] {
            FileRegistry store(m_file);
            for (int i = 0; i < kValuesPerWriter; ++i)
                Registros::Guardar_Registro(store, reg::kCurrentUser, kGameSettingsKeyPath,
                                            "P" + std::to_string(i), i);
        });
        const pid_t skinrunner = startWriter(startPipe, [&] {
            FileRegistry store(m_file);
            for (int i = 0; i < kValuesPerWriter; ++i)
                Registro::SetRegSetting(store, reg::kCurrentUser, kGameSettingsKeyPath,
                                        "S" + std::to_string(i), "texto " + std::to_string(i), reg::kTypeSz);
        });
        ::close(startPipe[0]);
        ::close(startPipe[1]);
        for (pid_t child : {patchwarden, skinrunner}) {
            // An empty result means that the time limit passed; otherwise it holds the wait
            // status, which must show a normal exit with code 0.
            const std::optional<int> status =
                kestrova::testing::waitForChild(child, std::chrono::seconds(60));
            ASSERT_TRUE(status) << "a writer did not finish within 60 s (round " << round
                                << "); it was killed";
            ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        }

        const RegFileContent content = fileContent();
        ASSERT_TRUE(content.complete()) << "round " << round;
        int missing = 0;
        for (int i = 0; i < kValuesPerWriter; ++i) {
            const RegistryValue* number = storedValue(content, "P" + std::to_string(i));
            const RegistryValue* text = storedValue(content, "S" + std::to_string(i));
            // Compares with the four bytes of i as they lie in memory, which match the stored
            // order on a little-endian machine. Each wrong or absent value adds 1, so missing
            // could reach 120 in a round.
            missing += !number || number->data != std::string(reinterpret_cast<const char*>(&i), 4);
            missing += !text || text->data != "texto " + std::to_string(i);
        }
        EXPECT_EQ(missing, 0) << "round " << round;
        // Only the store and its lock file may remain: a leftover temporary file or a damaged copy
        // would mean that a writer was interrupted or read a half-written file.
        for (const auto& entry : fs::directory_iterator(m_file.parent_path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << name;
        }
    }
}

TEST(DefaultRegistryFile, FollowsTheConfigHome)
{
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is used
    // later only to tell a variable that was unset from one that was set but empty.
    const std::string saved = savedConfig ? savedConfig : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(defaultRegistryFile(), fs::path("/somewhere/config/kestrova/registry.reg"));
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // The XDG rules demand an absolute path, so the relative one is ignored and the file falls
    // back to .config under HOME. With no usable HOME there is nothing to compare against.
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(defaultRegistryFile(), fs::path(home) / ".config" / "kestrova" / "registry.reg");
    }
    // Puts the environment back, since it is shared by the tests that run later in this process.
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
