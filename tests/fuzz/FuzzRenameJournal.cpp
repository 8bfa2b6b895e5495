// The rename journal is read back at the next start after a crash, from a
// file on the player's disk that anything may have cut or changed: only a
// text this program writes may come out as moves.
#include "ArchiveEntryName.h"
#include "RenameJournal.h"
#include "VersionFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrova::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto moves = parseJournal(text);
    if (!moves)
        return 0;
    // Written back, it is the same text byte for byte.
    if (journalText(*moves) != text)
        std::abort();
    for (const JournalMove& move : *moves) {
        // Every path is one the archive checks give back unchanged, or the
        // version record, which is placed with each patch.
        const ArchiveEntryName name = ArchiveEntryName::check(move.relativePath);
        if ((!name.accepted || name.relativePath != move.relativePath) &&
            move.relativePath != kVersionRecordPath)
            std::abort();
        // An identity reads back as written.
        if (move.identity && parseIdentity(identityText(*move.identity)) != move.identity)
            std::abort();
    }
    return 0;
}
