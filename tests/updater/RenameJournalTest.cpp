// The rename journal: its text on disk, read back after a crash, and the undo
// of each move decided from what stands on disk alone.
#include "RenameJournal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova::updater;

namespace {

std::string describe(const UndoStep& step)
{
    const char* names[] = {"Nothing", "SwapBack", "MoveBack", "RemoveTarget"};
    return std::string(names[static_cast<int>(step.action)]) + (step.restoreAside ? " + aside back" : "");
}

TEST(RenameJournalTest, TextRoundTripsEveryKindOfMove)
{
    const std::vector<JournalMove> moves = {
        {"Música", false, std::nullopt},
        {"Data/old.txt", true, std::nullopt},
        {"Juego.exe", true, FileIdentity{2049, 131}},
        {"Data/a b/Canción ñ.ogg", true, FileIdentity{UINT64_MAX, 0}},
        {"Data/x", true, FileIdentity{0, 7}},
        {"Nuevo/a", false, std::nullopt},
        {"Nuevo/b", false, FileIdentity{2049, 140}},
        {"Nuevo/c", true, FileIdentity{2049, 141, 1797000000123456789u}},
    };
    const std::string text = "0\tMúsica\n"
                             "1\tData/old.txt\n"
                             "2\t2049:131\tJuego.exe\n"
                             "2\t18446744073709551615:0\tData/a b/Canción ñ.ogg\n"
                             "2\t0:7\tData/x\n"
                             "0\tNuevo/a\n"
                             "3\t2049:140\tNuevo/b\n"
                             "2\t2049:141:1797000000123456789\tNuevo/c\n";
    EXPECT_EQ(journalText(moves), text);
    EXPECT_EQ(parseJournal(text), moves);

    EXPECT_EQ(journalText({}), "");
    EXPECT_EQ(parseJournal(""), std::vector<JournalMove>{}) << "a placement with nothing to move";
}

TEST(RenameJournalTest, ParseRefusesTextThisProgramDidNotWrite)
{
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        // Cut while written, or not a journal at all.
        {"last line cut", "1\tJuego.exe\n0\tDat"},
        {"no line end", "1\tJuego.exe"},
        {"identity cut", "2\t2049:"},
        {"a lone line end", "\n"},
        {"an empty line", "1\ta\n\n"},
        {"a Windows line end", "1\tJuego.exe\r\n"},
        {"no path", "1\t\n"},
        {"no tab", "1 Juego.exe\n"},
        {"a kind and nothing else", "1\n"},
        // Kinds this program never writes.
        {"kind 4", "4\tJuego.exe\n"},
        {"a folder with its identity, without it", "3\tJuego.exe\n"},
        {"kind 10", "10\tJuego.exe\n"},
        {"a letter", "x\tJuego.exe\n"},
        {"a sign", "+1\tJuego.exe\n"},
        // Identities.
        {"swap without an identity", "2\tJuego.exe\n"},
        {"swap with an empty identity", "2\t\tJuego.exe\n"},
        {"no colon", "2\t2049\tJuego.exe\n"},
        {"no device", "2\t:131\tJuego.exe\n"},
        {"no inode", "2\t2049:\tJuego.exe\n"},
        {"negative inode", "2\t2049:-131\tJuego.exe\n"},
        {"a sign in front", "2\t+2049:131\tJuego.exe\n"},
        {"hexadecimal", "2\t0x801:131\tJuego.exe\n"},
        {"blanks", "2\t2049: 131\tJuego.exe\n"},
        {"three colons", "2\t2049:131:7:1\tJuego.exe\n"},
        {"a birth written as 0", "2\t2049:131:0\tJuego.exe\n"},
        {"an empty birth", "2\t2049:131:\tJuego.exe\n"},
        {"a birth with a leading zero", "2\t2049:131:07\tJuego.exe\n"},
        {"beyond 64 bits", "2\t18446744073709551616:131\tJuego.exe\n"},
        {"a leading zero in the device", "2\t02049:131\tJuego.exe\n"},
        {"a leading zero in the inode", "2\t2049:0131\tJuego.exe\n"},
        {"zero written twice", "2\t00:131\tJuego.exe\n"},
        {"an identity on a plain move", "1\t2049:131\tJuego.exe\n"},
        // Paths the archive checks refuse.
        {"leaving the client", "1\t../x\n"},
        {"leaving deeper down", "1\tData/../../x\n"},
        {"absolute", "1\t/etc/passwd\n"},
        {"a drive", "1\tC:/Windows/x\n"},
        {"a device name", "1\tData/CON\n"},
        {"a control character", "1\tData/a\x01"
                                "b\n"},
        {"invalid UTF-8", "1\tCanci\xA2n.txt\n"},
        {"refused behind a good line", "1\tJuego.exe\n0\t..\n"},
        // Paths accepted but not as this program writes them.
        {"an empty component", "1\ta//b\n"},
        {"a dot component", "1\t./a\n"},
        {"a trailing slash", "0\tData/\n"},
        {"a backslash", "1\ta\\b\n"},
        {"the target folder itself", "0\t.\n"},
        {"a path behind the identity, not canonical", "2\t2049:131\tData//x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseJournal(c.text));
    }
}

// What the undo finds of a move, as flags.
enum Found : unsigned {
    Source = 1, ///< something at the source in "new/"
    Target = 2, ///< something at the target in the client
    Staged = 4, ///< the target is the staged entry
    Copy = 8,   ///< the target is the recorded copy of it on another disk
    Aside = 16, ///< "old/<n>" exists
};

MoveTraces tracesOf(unsigned found)
{
    MoveTraces traces;
    traces.sourceStaged = (found & Source) != 0;
    traces.targetExists = (found & Target) != 0;
    traces.targetIsStaged = (found & Staged) != 0;
    traces.targetIsCopy = (found & Copy) != 0;
    traces.setAside = (found & Aside) != 0;
    return traces;
}

// One state of one move, and the step that undoes it.
struct UndoCase {
    const char* what;
    JournalMove move;
    unsigned found;
    UndoStep step;
};

const JournalMove kFile{"Juego.exe", true, FileIdentity{2049, 131}};
const JournalMove kFolder{"Música", false, FileIdentity{2049, 140}};
const JournalMove kPlainFile{"Data/nuevo.txt", true, std::nullopt};
const JournalMove kPlainFolder{"Nuevo", false, std::nullopt};

// Every row is a state that a placement cut anywhere, or an undo of it cut
// anywhere, can leave; and the states a journal played back late finds,
// after the patch was applied again since.
const std::vector<UndoCase>& undoCases()
{
    using A = UndoStep::Action;
    const UndoStep nothing{A::Nothing, false}, asideBack{A::Nothing, true}, swapBack{A::SwapBack, false},
        moveBack{A::MoveBack, false}, moveBackAndAside{A::MoveBack, true},
        removeTarget{A::RemoveTarget, false}, removeTargetAndAside{A::RemoveTarget, true};
    static const std::vector<UndoCase> cases = {
        // A file with its identity, on the staging folder's disk: swapped in one step, or
        // (where the system cannot swap, or the client lacked the file) by two renames.
        {"never made, or put back by two renames", kFile, Source | Target, nothing},
        {"swap: done", kFile, Source | Target | Staged, swapBack},
        {"swap: undone already", kFile, Target, nothing},
        {"a file the client lacked: never made", kFile, Source, nothing},
        {"two renames: set aside only, or undo cut before the aside came back", kFile, Source | Aside,
         asideBack},
        {"two renames: done", kFile, Target | Staged | Aside, moveBackAndAside},
        {"two renames, a file the client lacked: done", kFile, Target | Staged, moveBack},
        // The same across disks: placed by a copy, whose identity was recorded before it landed.
        {"across disks: set aside, the copy not landed", kFile, Source | Aside, asideBack},
        {"across disks: landed, its source not yet removed", kFile, Source | Target | Copy | Aside,
         removeTargetAndAside},
        {"across disks: done", kFile, Target | Copy | Aside, removeTargetAndAside},
        {"across disks, a file the client lacked: done", kFile, Target | Copy, removeTarget},
        {"across disks: the copy removed, its source gone", kFile, Aside, asideBack},
        // A folder the client lacked, moved in whole.
        {"folder: never made, or put back", kFolder, Source, nothing},
        {"folder: done", kFolder, Target | Staged, moveBack},
        {"folder copied across disks, its source not yet removed", kFolder, Source | Target | Copy,
         removeTarget},
        {"folder copied across disks: done", kFolder, Target | Copy, removeTarget},
        // Played back late: the patch was applied again since, and the client holds that
        // placement's entries, not this one's. Nothing is taken out, nothing put back.
        {"late: a file placed again, its old one still aside", kFile, Target | Aside, nothing},
        {"late: a file placed again, swapped back once", kFile, Source | Target | Aside, nothing},
        {"late: a folder placed again", kFolder, Target, nothing},
        // Without an identity (a file system that changes it on a rename, an earlier
        // version's journal), the order alone: a move whose source is gone was made.
        {"plain file: never made, or put back", kPlainFile, Source | Target, nothing},
        {"plain file: set aside only", kPlainFile, Source | Aside, asideBack},
        {"plain file: done", kPlainFile, Target | Aside, moveBackAndAside},
        {"plain file the client lacked: done", kPlainFile, Target, moveBack},
        {"plain folder: never made, or put back", kPlainFolder, Source, nothing},
        {"plain folder: done", kPlainFolder, Target, moveBack},
        {"plain folder copied across disks, its source not yet removed", kPlainFolder, Source | Target,
         removeTarget},
    };
    return cases;
}

TEST(RenameJournalTest, UndoStepDecidesEachMoveFromWhatStandsOnDisk)
{
    for (const auto& c : undoCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(undoStep(c.move, tracesOf(c.found))), describe(c.step));
    }
}

// What the step leaves on disk, as the next undo would find it.
MoveTraces afterStep(MoveTraces traces, const UndoStep& step)
{
    using A = UndoStep::Action;
    switch (step.action) {
    case A::Nothing:
        break;
    case A::SwapBack: // the replaced file, waiting at the source, renamed over the staged one
        traces.sourceStaged = false;
        traces.targetExists = true;
        traces.targetIsStaged = false;
        traces.targetIsCopy = false;
        break;
    case A::MoveBack: // the staged entry back to its source, by a rename on one disk or a copy across two
        traces.sourceStaged = true;
        traces.targetExists = false;
        traces.targetIsStaged = false;
        traces.targetIsCopy = false;
        break;
    case A::RemoveTarget:
        traces.targetExists = false;
        traces.targetIsStaged = false;
        traces.targetIsCopy = false;
        break;
    }
    if (step.restoreAside) { // the client's own file, back from "old/<n>"
        traces.setAside = false;
        traces.targetExists = true;
        traces.targetIsStaged = false;
        traces.targetIsCopy = false;
    }
    return traces;
}

TEST(RenameJournalTest, UndoingAMoveTwiceChangesNothingTheSecondTime)
{
    for (const auto& c : undoCases()) {
        SCOPED_TRACE(c.what);
        const UndoStep first = undoStep(c.move, tracesOf(c.found));
        const MoveTraces after = afterStep(tracesOf(c.found), first);
        EXPECT_EQ(describe(undoStep(c.move, after)), describe(UndoStep{}));
    }
}

} // namespace
