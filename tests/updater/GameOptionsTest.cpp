/*
 * Checks how the numbers the game keeps in the registry become the choice shown in the options
 * window, and how that choice is written back. Single values are converted first, then whole
 * choices are read and saved, and last the window mode, which is stored apart. A RecordingRegistry
 * supplies the stored values and keeps each write with name, type and number, so order and type
 * are compared too. The loops that use one build it anew per case, so no value carries over.
 */
#include "GameOptions.h"

#include "RecordingRegistry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova;
using namespace kestrova::updater;
using kestrova::testing::RecordingRegistry;
using Write = RecordingRegistry::Write;
namespace gs = kestrova::gamesettings;

namespace {

constexpr std::uint32_t dword = reg::kTypeDword;

TEST(GameOptions, StoredNumbersAsCheckMarksAndBack)
{
    // Only the low 16 bits count: 65537 is 0x10001 and leaves 1, 65538 leaves 2, and 0x7FFF0000
    // leaves 0. What remains outside 0 to 2 reads as clear, as with 3 and -1.
    const struct {
        std::int32_t stored;
        CheckMark mark;
    } cases[] = {
        {0, CheckMark::Clear},      {1, CheckMark::Ticked},
        {2, CheckMark::Greyed},     {3, CheckMark::Clear},
        {-1, CheckMark::Clear},     {65537, CheckMark::Ticked}, // cut to 16 bits
        {65538, CheckMark::Greyed}, {0x7FFF0000, CheckMark::Clear},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkMarkOf(c.stored), c.mark) << c.stored;
    EXPECT_EQ(storedValueOf(CheckMark::Clear), 0);
    EXPECT_EQ(storedValueOf(CheckMark::Ticked), 1);
    EXPECT_EQ(storedValueOf(CheckMark::Greyed), 2);
}

TEST(GameOptions, ReadsTheChoiceAsTheWindowShowsIt)
{
    // Holds either a number or a text. When number is empty, text must be set, because the loop
    // below then stores that instead.
    struct Stored {
        std::string_view name;
        std::optional<std::int32_t> number;
        const char* text = nullptr;
    };
    // An empty expected value means both marks clear and resolution 0, which stands for no
    // selection. Values of text type are not converted, so the text 2 does not select resolution
    // 2.
    const struct {
        const char* what;
        std::vector<Stored> stored;
        OpcionesChoice expected;
    } cases[] = {
        {"no key", {}, {}},
        {"all set",
         {{gs::kMusicOnOff, 1}, {gs::kSoundOnOff, 1}, {gs::kResolution, 3}},
         {CheckMark::Ticked, CheckMark::Ticked, 3}},
        {"resolution 1", {{gs::kResolution, 1}}, {CheckMark::Clear, CheckMark::Clear, 1}},
        {"resolution 2", {{gs::kResolution, 2}}, {CheckMark::Clear, CheckMark::Clear, 2}},
        {"resolution 0 selects none", {{gs::kResolution, 0}}, {}},
        {"resolution 9 selects none", {{gs::kResolution, 9}}, {}},
        {"resolution -1 selects none", {{gs::kResolution, -1}}, {}},
        {"greyed sound", {{gs::kSoundOnOff, 2}}, {CheckMark::Clear, CheckMark::Greyed, 0}},
        {"music as the text 1 reads as 0", {{gs::kMusicOnOff, std::nullopt, "1"}}, {}},
        {"resolution as text reads as none", {{gs::kResolution, std::nullopt, "2"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRegistry registry;
        for (const Stored& s : c.stored) {
            if (s.number)
                registry.store(s.name, *s.number);
            else
                registry.storeText(s.name, s.text);
        }
        const OpcionesChoice read = readOpcionesChoice(registry);
        EXPECT_EQ(read.musica, c.expected.musica);
        EXPECT_EQ(read.efectos, c.expected.efectos);
        EXPECT_EQ(read.resolution, c.expected.resolution);
        EXPECT_TRUE(registry.writes.empty()) << "reading writes nothing";
    }
}

TEST(GameOptions, WritesTheChoiceInTheGamesOrder)
{
    // Both marks are written in each case, even when clear. Resolution and ResolutionA go
    // together, the latter as 0, and both are left out unless the choice is 1 to 3.
    const struct {
        const char* what;
        OpcionesChoice choice;
        std::vector<Write> expected;
    } cases[] = {
        {"nothing chosen: only the sound", {}, {{"MusicOnOff", dword, 0}, {"SoundOnOff", dword, 0}}},
        {"800 x 600 with music",
         {CheckMark::Ticked, CheckMark::Clear, 1},
         {{"MusicOnOff", dword, 1},
          {"SoundOnOff", dword, 0},
          {"Resolution", dword, 1},
          {"ResolutionA", dword, 0}}},
        {"1280 x 1024, greyed effects",
         {CheckMark::Clear, CheckMark::Greyed, 3},
         {{"MusicOnOff", dword, 0},
          {"SoundOnOff", dword, 2},
          {"Resolution", dword, 3},
          {"ResolutionA", dword, 0}}},
        {"a resolution outside 1 to 3 is not written",
         {CheckMark::Ticked, CheckMark::Ticked, 4},
         {{"MusicOnOff", dword, 1}, {"SoundOnOff", dword, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRegistry registry;
        // Confirms that the registry starts without the key, so finding it after the save proves
        // that the save made it.
        EXPECT_FALSE(registry.keyExists());
        writeOpcionesChoice(registry, c.choice);
        EXPECT_EQ(registry.writes, c.expected);
        EXPECT_TRUE(registry.keyExists()) << "the first save creates the key";
    }
}

TEST(GameOptions, AStoredResolutionOutsideTheChoiceIsKeptOnSave)
{
    RecordingRegistry registry;
    registry.store(gs::kResolution, 9);
    // The stored 9 is read as 0, no selection, and a choice of 0 writes no resolution. Opening and
    // saving the options therefore leaves the 9 as it was.
    writeOpcionesChoice(registry, readOpcionesChoice(registry));
    EXPECT_EQ(registry.read(gs::kResolution), 9);
    // read() gives -999 here for a name that was never stored.
    EXPECT_EQ(registry.read(gs::kResolutionA), -999) << "ResolutionA is not written";
}

TEST(GameOptions, WindowModeReadAndWritten)
{
    const struct {
        std::optional<std::int32_t> stored;
        CheckMark mark;
    } cases[] = {{std::nullopt, CheckMark::Clear},
                 {0, CheckMark::Clear},
                 {1, CheckMark::Ticked},
                 {2, CheckMark::Greyed},
                 {7, CheckMark::Clear}};
    for (const auto& c : cases) {
        RecordingRegistry registry;
        if (c.stored)
            registry.store(gs::kWindowMode, *c.stored);
        EXPECT_EQ(readWindowMode(registry), c.mark) << c.stored.value_or(-1);
        // Storing a value creates the key by itself, so the check has meaning only for the case
        // with nothing stored.
        EXPECT_FALSE(registry.keyExists() && !c.stored) << "reading creates no key";
    }
    // Writes each mark and reads it back from the same registry, so the two directions must agree:
    // Greyed goes out as 2 and returns as Greyed.
    for (const CheckMark mark : {CheckMark::Ticked, CheckMark::Clear, CheckMark::Greyed}) {
        RecordingRegistry registry;
        writeWindowMode(registry, mark);
        EXPECT_EQ(registry.writes, (std::vector<Write>{{"WindowMode", dword, storedValueOf(mark)}}));
        EXPECT_EQ(readWindowMode(registry), mark);
    }
}

} // namespace
