/*
 * Checks how the launcher's options and its window mode are read from and written to the registry.
 * The table cases each seed a fresh RecordingRegistry, call the function under test and compare
 * the result, so no case sees another's values. Written values are looked up through stored, and
 * their order is taken from the registry's list of writes. Reading starts from the options passed
 * in, or from the defaults, and replaces them value by value until it has to stop; writing needs
 * the settings key to exist beforehand.
 */
#include "LauncherOptions.h"

#include "RecordingRegistry.h"
#include "Registro.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace kestrova;
using namespace kestrova::launcher;
using kestrova::testing::RecordingRegistry;
namespace gs = kestrova::gamesettings;

namespace kestrova::launcher {
// GoogleTest prints a failed comparison through this operator. It has to stand in the namespace of
// LauncherOptions, because argument-dependent lookup would not find it in the unnamed one below.
std::ostream& operator<<(std::ostream& out, const LauncherOptions& o)
{
    return out << "music " << o.music << " sound " << o.sound << " resolution " << o.resolution << " id '"
               << o.id << "' colour " << o.colorDepth;
}
} // namespace kestrova::launcher

namespace {

// A value as the game or an earlier Apply left it: a number or a text.
struct Stored {
    // A view that owns nothing, so it has to refer to text that outlives the list, such as the
    // constants in gs.
    std::string_view name;
    // Decides which kind is stored: without a number the text is used, even an empty one.
    std::optional<std::int32_t> number;
    std::string text = {};
};
using StoredList = std::vector<Stored>;

void storeAll(RecordingRegistry& registry, const StoredList& values)
{
    for (const Stored& s : values) {
        if (s.number)
            registry.store(s.name, *s.number);
        else
            registry.storeText(s.name, s.text);
    }
}

TaggedValue stored(RegistryBackend& registry, std::string_view name)
{
    // Goes through the same Registro call for numbers and texts, so the comparison covers the kind
    // of the value as well as its content.
    return Registro::GetRegSetting(registry, reg::kCurrentUser, kGameSettingsKeyPath, name);
}

TEST(LauncherOptions, ReadStopsAtTheFirstValueThatIsNoNumber)
{
    const StoredList all = {{gs::kMusicOnOff, 1},
                            {gs::kSoundOnOff, 1},
                            {gs::kResolution, 3},
                            {gs::kId, std::nullopt, "jugador"},
                            {gs::kColorDepth, 1}};
    // A missing or non-numeric music or sound value ends the read, while a resolution or colour
    // that matches nothing is passed over. With MusicOnOff 1 and no SoundOnOff, the stored
    // resolution 2 is never reached and the result is {true, false, 0, "", 0}. With ColorDepth
    // "alto" the id "Ana" is still taken and the colour stays 0.
    const struct {
        const char* what;
        bool key;
        StoredList stored;
        LauncherOptions expected;
    } cases[] = {
        {"no key", false, {}, {}},
        {"key without values", true, {}, {}},
        {"every value stored", true, all, {true, true, 3, "jugador", 1}},
        {"MusicOnOff missing: nothing after it is read",
         true,
         {{gs::kSoundOnOff, 1}, {gs::kResolution, 2}, {gs::kId, std::nullopt, "x"}, {gs::kColorDepth, 1}},
         {}},
        {"MusicOnOff not a number", true, {{gs::kMusicOnOff, std::nullopt, "sí"}, {gs::kSoundOnOff, 1}}, {}},
        {"SoundOnOff missing: only the music",
         true,
         {{gs::kMusicOnOff, 1}, {gs::kResolution, 2}, {gs::kColorDepth, 1}},
         {true, false, 0, "", 0}},
        {"Resolution number 2",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kResolution, 2}},
         {false, false, 2, "", 0}},
        {"Resolution text 02 is none",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kResolution, std::nullopt, "02"}},
         {}},
        {"Resolution text 1",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kResolution, std::nullopt, "1"}},
         {false, false, 1, "", 0}},
        {"Resolution 4 is none",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kResolution, 4}},
         {}},
        {"ColorDepth 5 keeps low colour",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kColorDepth, 5}},
         {}},
        {"ColorDepth text keeps low colour but the id before it is read",
         true,
         {{gs::kMusicOnOff, 0},
          {gs::kSoundOnOff, 0},
          {gs::kId, std::nullopt, "Ana"},
          {gs::kColorDepth, std::nullopt, "alto"}},
         {false, false, 0, "Ana", 0}},
        {"ColorDepth text 1 is high colour",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kColorDepth, std::nullopt, " 1 "}},
         {false, false, 0, "", 1}},
        {"MusicOnOff 2 and SoundOnOff text 1 are on",
         true,
         {{gs::kMusicOnOff, 2}, {gs::kSoundOnOff, std::nullopt, "1"}},
         {true, true, 0, "", 0}},
        {"MusicOnOff -1 is on", true, {{gs::kMusicOnOff, -1}, {gs::kSoundOnOff, 0}}, {true, false, 0, "", 0}},
        {"ID keeps its terminating zero",
         true,
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kId, std::nullopt, std::string("abc\0", 4)}},
         {false, false, 0, std::string("abc\0", 4), 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRegistry registry;
        // Tells the first two cases apart: both store nothing, but one has no key at all and the
        // other an empty key.
        if (c.key)
            registry.createKey();
        storeAll(registry, c.stored);
        EXPECT_EQ(readLauncherOptions(registry), c.expected);
        // Holds only as long as seeding through store and storeText is not itself listed in
        // writes.
        EXPECT_TRUE(registry.writes.empty()) << "reading writes nothing";
    }
}

TEST(LauncherOptions, ReadingStoppedEarlyLeavesWhatIsShown)
{
    // Each field differs from its default, so a field wrongly reset to the default shows up in the
    // comparison.
    const LauncherOptions shown{true, true, 2, "antes", 1};
    // Stopping early and finding no match differ for the id. With only MusicOnOff stored the read
    // ends before the id, and "antes" stays. With music and sound both stored the read goes on,
    // and the missing id replaces "antes" with an empty text, while resolution 2 stays.
    const struct {
        const char* what;
        StoredList stored;
        LauncherOptions expected;
    } cases[] = {
        {"no key: all as shown", {}, shown},
        {"stops after the music", {{gs::kMusicOnOff, 0}}, {false, true, 2, "antes", 1}},
        {"no match keeps resolution and colour",
         {{gs::kMusicOnOff, 0}, {gs::kSoundOnOff, 0}, {gs::kResolution, 7}, {gs::kColorDepth, 3}},
         {false, false, 2, "", 1}},
        {"colour 0 replaces high colour",
         {{gs::kMusicOnOff, 1}, {gs::kSoundOnOff, 1}, {gs::kColorDepth, 0}},
         {true, true, 2, "", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRegistry registry;
        storeAll(registry, c.stored);
        EXPECT_EQ(readLauncherOptions(registry, shown), c.expected);
    }
}

TEST(LauncherOptions, WriteInApplysOrder)
{
    struct Case {
        const char* what;
        LauncherOptions options;
        std::vector<std::string> order;
    };
    // The order of writing is not the order of reading: the id comes first and the two switches
    // last. Resolution 0 means none is chosen, so neither Resolution nor ResolutionA is in the
    // first list.
    const std::vector<Case> cases = {
        {"starting state", {}, {"ID", "ColorDepth", "MusicOnOff", "SoundOnOff"}},
        {"everything chosen",
         {true, true, 3, "Señor", 1},
         {"ID", "Resolution", "ResolutionA", "ColorDepth", "MusicOnOff", "SoundOnOff"}},
        {"1024 x 768",
         {false, true, 2, "x", 0},
         {"ID", "Resolution", "ResolutionA", "ColorDepth", "MusicOnOff", "SoundOnOff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRegistry registry;
        // Without the key the write would store nothing and the list of names would be empty.
        registry.createKey();
        writeLauncherOptions(registry, c.options);
        std::vector<std::string> names;
        for (const auto& write : registry.writes)
            names.push_back(write.name);
        EXPECT_EQ(names, c.order);
        EXPECT_EQ(stored(registry, gs::kId), TaggedValue(c.options.id));
        EXPECT_EQ(stored(registry, gs::kMusicOnOff), TaggedValue(c.options.music ? 1 : 0));
        EXPECT_EQ(stored(registry, gs::kSoundOnOff), TaggedValue(c.options.sound ? 1 : 0));
        EXPECT_EQ(stored(registry, gs::kColorDepth), TaggedValue(c.options.colorDepth));
        // ResolutionA is stored as 0 whichever resolution was chosen. When neither is written, the
        // read below starts from the defaults and so still gives resolution 0.
        if (c.options.resolution != 0) {
            EXPECT_EQ(stored(registry, gs::kResolution), TaggedValue(c.options.resolution));
            EXPECT_EQ(stored(registry, gs::kResolutionA), TaggedValue(0));
        }
        // What was written reads back as it was chosen.
        EXPECT_EQ(readLauncherOptions(registry), c.options);
    }
}

TEST(LauncherOptions, WriteWithoutTheKeyStoresNothing)
{
    RecordingRegistry registry;
    // Every field is set to something other than its default, so a value that had been stored
    // after all would show in the read below.
    writeLauncherOptions(registry, {true, true, 1, "Ana", 1});
    EXPECT_FALSE(registry.keyExists());
    EXPECT_EQ(readLauncherOptions(registry), LauncherOptions{});
}

TEST(LauncherOptions, WindowMode)
{
    // Only the value 1, as number or text, turns the window mode on, unlike the music switch,
    // where 2 and -1 also count as on. 65537 is 65536 + 1: cut to 16 bits it would become 1 and
    // wrongly read as on.
    const struct {
        const char* what;
        Stored stored;
        bool on;
    } cases[] = {
        {"1", {gs::kWindowMode, 1}, true},
        {"text 1", {gs::kWindowMode, std::nullopt, "1"}, true},
        {"0", {gs::kWindowMode, 0}, false},
        {"2", {gs::kWindowMode, 2}, false},
        {"too large for 16 bits", {gs::kWindowMode, 65537}, false},
        {"not a number", {gs::kWindowMode, std::nullopt, "uno"}, false},
        {"missing", {gs::kMusicOnOff, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRegistry registry;
        storeAll(registry, {c.stored});
        EXPECT_EQ(readWindowModeOn(registry, kGameSettingsKeyPath), c.on);
    }

    RecordingRegistry registry;
    writeWindowModeOn(registry, kGameSettingsKeyPath, true);
    EXPECT_FALSE(registry.keyExists()) << "no key, nothing stored";
    EXPECT_FALSE(readWindowModeOn(registry, kGameSettingsKeyPath));
    registry.createKey();
    // Empties the list so that the count at the end covers just the two calls that follow, one
    // write each.
    registry.writes.clear();
    writeWindowModeOn(registry, kGameSettingsKeyPath, true);
    EXPECT_TRUE(readWindowModeOn(registry, kGameSettingsKeyPath));
    writeWindowModeOn(registry, kGameSettingsKeyPath, false);
    EXPECT_FALSE(readWindowModeOn(registry, kGameSettingsKeyPath));
    EXPECT_EQ(registry.writes.size(), 2u);
}

} // namespace
