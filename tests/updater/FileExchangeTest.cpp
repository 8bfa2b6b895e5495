// Putting a staged file in place of a client file in one step while keeping
// the old one for the undo, and telling which program holds a file, against
// real files (under wine for the Windows build).
#include "FileExchange.h"
#include "HeldFile.h"

#include "ScratchFolder.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using kestrova::updater::fileIdentity;
using kestrova::updater::holderOf;
using kestrova::updater::KeptReplace;
using kestrova::updater::replaceKeeping;

namespace {

#ifdef _WIN32
/// `file` opened by this process as another program would, sharing only `share`; closed on destruction.
std::shared_ptr<void> holdOpen(const fs::path& file, DWORD share)
{
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "could not open " << file;
    return std::shared_ptr<void>(handle, [](HANDLE h) {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    });
}
#endif

// Replaced, the target holds the new file at once and the old one waits
// under its second name; where anything stands in the way nothing changes,
// and the caller's two renames say why.
TEST(FileExchangeTest, ReplacesInOneStepKeepingTheOldFileUnderASecondName)
{
    const struct Case {
        const char* what;
        std::function<std::shared_ptr<void>(const fs::path& target, const fs::path& kept)> before;
        std::optional<KeptReplace> expected; ///< nothing: either done whole or not at all
    } cases[] = {
        {"a plain file", {}, KeptReplace::Replaced},
        {"the second name taken already",
         [](const fs::path&, const fs::path& kept) {
             writeBytes(kept, "someone's");
             return nullptr;
         },
         KeptReplace::NotDone},
        {"no file to replace",
         [](const fs::path& target, const fs::path&) {
             fs::remove(target);
             return nullptr;
         },
         KeptReplace::NotDone},
#ifdef _WIN32
        {"held open by a program that shares reading only",
         [](const fs::path& target, const fs::path&) { return holdOpen(target, FILE_SHARE_READ); },
         KeptReplace::NotDone},
        // Windows refuses to write it (the two renames replace it then);
        // wine run as root lets it be written, and it is replaced here.
        {"read-only",
         [](const fs::path& target, const fs::path&) {
             ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
             return nullptr;
         },
         std::nullopt},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder temp;
        const fs::path source = temp.path() / "new" / "Juego.exe";
        const fs::path target = temp.path() / "client" / "Juego.exe";
        const fs::path kept = temp.path() / "old" / "1";
        for (const auto& folder : {source.parent_path(), target.parent_path(), kept.parent_path()})
            fs::create_directories(folder);
        writeBytes(source, "MZ new");
        writeBytes(target, "MZ old");
        const auto staged = fileIdentity(source);
        const auto old = fileIdentity(target);
        std::shared_ptr<void> holding = c.before ? c.before(target, kept) : nullptr;
        const FolderSnapshot before = snapshotFolder(temp.path());

        std::error_code error;
        const KeptReplace result = replaceKeeping(source, target, kept, error);
        holding.reset();
        if (c.expected) {
            EXPECT_EQ(result, *c.expected) << error.message();
        } else {
            EXPECT_NE(result, KeptReplace::KeptLeft) << error.message();
        }
        if (result == KeptReplace::Replaced) {
            EXPECT_FALSE(error) << error.message();
            EXPECT_EQ(readBytes(target), "MZ new");
            EXPECT_EQ(readBytes(kept), "MZ old");
            EXPECT_FALSE(fs::exists(source));
            // What the undo proves the placement by goes with the files.
            ASSERT_TRUE(staged && old);
            EXPECT_EQ(fileIdentity(target), staged);
            EXPECT_EQ(fileIdentity(kept), old);
        } else {
            EXPECT_TRUE(error) << "a refusal says why";
            EXPECT_EQ(snapshotFolder(temp.path()), before) << "nothing may change";
        }
#ifdef _WIN32
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    }
}

#ifdef _WIN32
// A file another program holds open against renaming is told apart from one
// that is only refused for other reasons, or not at all.
TEST(FileExchangeTest, TellsAFileAnotherProgramHoldsFromOneThatCanBeMoved)
{
    ScratchFolder temp;
    const fs::path file = temp.path() / "mapa.dat";
    writeBytes(file, "map");
    EXPECT_EQ(holderOf(file), std::nullopt) << "nobody holds it";
    EXPECT_EQ(holderOf(temp.path() / "missing.dat"), std::nullopt);
    {
        const auto shared = holdOpen(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        EXPECT_EQ(holderOf(file), std::nullopt) << "an opener that shares deletion holds nothing";
    }
    const auto held = holdOpen(file, FILE_SHARE_READ);
    const auto holder = holderOf(file);
    ASSERT_TRUE(holder.has_value()) << "held without sharing deletion";
    // The Restart Manager names this test's process; wine's names none, and
    // a data file is no process's program: the holder is then not named.
    if (!holder->program.empty()) {
        EXPECT_EQ(holder->process, ::GetCurrentProcessId()) << holder->program;
    }
}
#endif

} // namespace
