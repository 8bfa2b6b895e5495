/*
 * Fetches chosen entries of a patch's zip from a server by byte ranges and puts each in its place
 * once its size and SHA-256 match the record. start() asks for the archive's tail, which leads to
 * the end record, the directory and a plan sorted by offset; then each planned entry goes through
 * header, data and unpacking before the next begins. Transfer callbacks drive these steps, and a
 * generation number drops answers from an ended run. The validator and total length tie the ranges
 * to one archive. A server without ranges leads to fetchWhole(), and finish() hands over one
 * result per wanted entry.
 */
#include "ArchiveEntryFetch.h"
#include "ArchiveEntryFetchPieces.h"

#include "ArchiveEntryName.h"
#include "LittleEndian.h"
#include "Utf8Path.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace kestrova::updater {

using namespace entryfetch;

namespace {

// Bit 3 of the zip flags: the CRC-32 and sizes follow the data in a descriptor, and the local
// header need not hold them.
constexpr std::uint16_t kSizesAfterData = 0x0008;
// Bytes asked for a local header beyond its fixed part and the directory's
// name: room for its extra field. A longer one is asked for again, whole.
constexpr std::int64_t kHeaderExtraRoom = 256;
// A data descriptor with Zip64 sizes and its signature.
constexpr std::uint64_t kLongestDescriptor = 24;

// Writes value low byte first, as zip fields are: 0x0102 with width 2 gives the bytes 02 01. The
// caller must make sure that the place lies inside bytes.
void putAt(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

std::string patchText(int patch)
{
    return "la actualización " + std::to_string(patch);
}

} // namespace

namespace entryfetch {

// Checks the local header at the start of `bytes` against the directory's
// record of it: on success `header` holds it as it is decoded and
// `dataLength` how many bytes after it to read. Nothing when it passes;
// `more` is set when `bytes` holds too little of it.
std::optional<std::string> checkLocalHeader(std::string_view bytes, const ZipDirectoryEntry& listed,
                                            std::uint64_t limit, std::string& header,
                                            std::uint64_t& dataLength, std::optional<std::size_t>& more)
{
    const auto size = zipLocalHeaderSize(bytes.substr(0, kZipLocalHeaderFixedSize));
    if (!size)
        return "falta su cabecera local";
    // Tested before more bytes are asked for, so a wrong length is not followed into the next
    // entry: at offset 1000 with limit 1400, a header of 430 bytes is refused.
    if (listed.localHeaderOffset + *size > limit)
        return "su cabecera local pasa del lugar de la entrada siguiente";
    // Not an error: the caller asks again with the full length. A 20-byte name and a 400-byte
    // extra field make 30 + 20 + 400 = 450 bytes, more than the 306 first asked for.
    if (*size > bytes.size()) {
        more = *size;
        return std::nullopt;
    }
    const auto local = parseZipLocalHeader(bytes.substr(0, *size));
    if (!local)
        return "su cabecera local está dañada";
    if (std::string mismatch = zipHeaderMismatch(listed, *local); !mismatch.empty())
        return mismatch;
    // Zero passes because a descriptor may hold the real value. 0xFFFFFFFF passes for sizes alone,
    // where it marks a Zip64 size; for a CRC-32 it is an ordinary value and must match.
    const auto agrees = [](std::uint64_t local, std::uint64_t listed, bool size) {
        return local == 0 || local == listed || (size && local == 0xFFFFFFFFu);
    };
    if (!agrees(local->crc32, listed.crc32, false) ||
        !agrees(local->compressedSize, listed.compressedSize, true) ||
        !agrees(local->uncompressedSize, listed.uncompressedSize, true))
        return "la cabecera local no coincide con el directorio en el CRC-32 o en los tamaños";
    const std::uint64_t dataStart = listed.localHeaderOffset + *size;
    // The subtraction does not wrap, as the header was found to end at or before limit. With
    // dataStart 1050 and limit 1400 there is room for 350 bytes.
    if (listed.compressedSize > limit - dataStart)
        return "sus datos pasan del lugar de la entrada siguiente";
    // When the listed values fit the header, the flag is cleared and the data alone is enough.
    // Otherwise the flag stays set and up to 24 bytes of descriptor are read as well, cut short
    // where the next entry begins.
    header = localHeaderAsListed(std::string(bytes.substr(0, *size)), listed);
    dataLength = listed.compressedSize;
    // Still left to a descriptor (Zip64 sizes): what follows the data, up to it.
    if ((bytes::u16(header, 6) & kSizesAfterData) != 0)
        dataLength += std::min(kLongestDescriptor, limit - dataStart - listed.compressedSize);
    return std::nullopt;
}

// The folders below `folder` that must be made for `file`, outermost first.
std::vector<fs::path> missingFolders(const fs::path& folder, const fs::path& file)
{
    // Climbs from the file's parent until it meets folder or something that exists, putting each
    // step in front. For a/b/c.txt with neither folder there, the result is a, then a/b.
    // has_relative_path() ends the climb at the root.
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = file.parent_path(); at != folder && at.has_relative_path() && !fs::exists(at, error);
         at = at.parent_path())
        missing.insert(missing.begin(), at);
    return missing;
}

// Decodes one entry next to its place, checks it against the record and
// puts it in its place, or leaves nothing of it. Runs on the background.
Verdict unpackAndPlace(EntryUnpacker& unpacker, const ZipDirectoryEntry& listed, const EntryBytes& bytes,
                       const WantedEntry& wanted, const fs::path& folder)
{
    using State = FetchedEntry::State;
    const fs::path target = folder / kestrova::pathFromUtf8(wanted.path);
    // Beside the target, so the rename below needs no copy between volumes. cancel() builds the
    // same name to clear up, so the suffix must match in both.
    fs::path partial = target;
    partial += ".kestrova-parcial";
    // Noted before they are made: clear() may take away just the folders that were missing, and
    // afterwards they could not be told apart.
    const std::vector<fs::path> folders = missingFolders(folder, target);
    std::error_code error;
    const auto clear = [&] {
        std::error_code ignored;
        fs::remove(partial, ignored);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            fs::remove(*it, ignored); // only when empty
    };
    if (!folders.empty() && !fs::create_directories(folders.back(), error)) {
        clear();
        return {State::Unavailable, "no se pudo crear su carpeta"};
    }
    const UnpackedEntry unpacked = unpacker.unpack(listed, bytes, partial);
    if (unpacked.state != UnpackedEntry::State::Written) {
        clear();
        return {unpacked.state == UnpackedEntry::State::BadData ? State::Refused : State::Unavailable,
                unpacked.failure};
    }
    // The expected size and SHA-256 come from the wanted entry, not from the archive, so a zip
    // that agrees with itself but holds other content is still refused. The target is not touched
    // until this passes.
    if (unpacked.size != wanted.size || unpacked.sha256 != wanted.sha256) {
        clear();
        return {State::Refused,
                "el servidor envió otros bytes: su tamaño o su SHA-256 no son los registrados"};
    }
    // The rename replaces an older file at target, which stays in place until the new one is
    // complete.
    fs::rename(partial, target, error);
    if (error) {
        clear();
        return {State::Unavailable, "no se pudo poner en su sitio"};
    }
    return {State::Fetched, {}};
}

} // namespace entryfetch

// Copies the directory's CRC-32 and sizes into a local header that left them to a descriptor, so
// the data can be decoded without one. The length does not change, which headerArrived() relies on
// to find where the data starts.
std::string localHeaderAsListed(std::string header, const ZipDirectoryEntry& listed)
{
    // The writes below reach byte 25, so a header without its whole fixed part is handed back as
    // it came.
    if (header.size() < kZipLocalHeaderFixedSize)
        return header;
    const std::uint16_t flags = bytes::u16(header, 6);
    // Sizes of 0xFFFFFFFF or more do not fit the plain 32-bit fields. The flag then stays set,
    // which tells checkLocalHeader() to read the descriptor too.
    if ((flags & kSizesAfterData) == 0 || listed.compressedSize >= 0xFFFFFFFFu ||
        listed.uncompressedSize >= 0xFFFFFFFFu)
        return header;
    putAt(header, 6, flags & ~kSizesAfterData, 2);
    putAt(header, 14, listed.crc32, 4);
    putAt(header, 18, listed.compressedSize, 4);
    putAt(header, 22, listed.uncompressedSize, 4);
    return header;
}

// Maps the collision key of a name to its index in entries. An empty optional marks a key found
// more than once, which readDirectory() tells apart from an absent name. Names that cannot be read
// or are not accepted, and folders, are left out.
std::map<std::string, std::optional<std::size_t>> entriesByName(const std::vector<ZipDirectoryEntry>& entries,
                                                                EntryUnpacker& unpacker)
{
    std::map<std::string, std::optional<std::size_t>> byName;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto name = unpacker.entryName(entries[i]);
        if (!name)
            continue;
        const ArchiveEntryName checked = ArchiveEntryName::check(*name);
        if (!checked.accepted || checked.namesFolder || checked.relativePath.empty())
            continue;
        // emplace() keeps the first index when the key is already there; reset() then makes it
        // ambiguous, and a third copy leaves it so.
        const auto [it, added] = byName.emplace(windowsCollisionKey(checked.relativePath), i);
        if (!added)
            it->second.reset();
    }
    return byName;
}

ArchiveEntryFetch::ArchiveEntryFetch(Transfer& transfer, EntryUnpacker& unpacker)
    : m_transfer(transfer), m_unpacker(unpacker)
{
}

// Transfer callbacks and background work hold this object's address, so a run under way is stopped
// before the members go.
ArchiveEntryFetch::~ArchiveEntryFetch()
{
    cancel();
}

fs::path ArchiveEntryFetch::piecePath() const
{
    return m_setup.workFolder / ("Parche" + std::to_string(m_setup.patch) + ".zip.pieza");
}

fs::path ArchiveEntryFetch::wholePath() const
{
    return m_setup.workFolder / ("Parche" + std::to_string(m_setup.patch) + ".zip.completo");
}

std::string ArchiveEntryFetch::archiveText() const
{
    return patchText(m_setup.patch);
}

// Drops a run still under way, whose done is not called. Results are laid out in the order of
// wanted, so one index means the same entry in m_wanted, m_settled and m_result.entries.
void ArchiveEntryFetch::start(const Setup& setup, std::vector<WantedEntry> wanted,
                              std::function<void(const EntryFetchResult&)> done)
{
    cancel();
    ++m_generation;
    m_setup = setup;
    m_wanted = std::move(wanted);
    m_done = std::move(done);
    m_result = {};
    for (const WantedEntry& entry : m_wanted)
        m_result.entries.push_back({entry.path, FetchedEntry::State::Unavailable, {}});
    m_settled.assign(m_wanted.size(), false);
    // Zero means that no range has arrived yet, so tailArrived() has nothing to compare the first
    // answer with.
    m_total = 0;
    m_validator.clear();
    m_tail.clear();
    m_tailFirst = 0;
    m_end.reset();
    m_plan.clear();
    m_current = 0;
    // A new flag instead of the old one set back: whoever still holds the old one must go on
    // seeing true.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    // Set before the request, because finish() does nothing while m_running is false and an answer
    // might come at once.
    m_running = true;
    askTail(kFirstTail);
}

// Stops without calling done. The number changes before the transfer is cancelled, so an answer
// delivered meanwhile is dropped. The stop flag goes up before finishNow(), and the files are
// removed after it, since background work reads and writes them.
void ArchiveEntryFetch::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    m_transfer.cancel();
    m_stop->store(true);
    if (m_background)
        m_background->finishNow();
    removeLeftovers();
    // What an entry being decoded left beside its place.
    if (m_current < m_plan.size()) {
        fs::path partial =
            m_setup.targetFolder / kestrova::pathFromUtf8(m_wanted[m_plan[m_current].wanted].path);
        partial += ".kestrova-parcial";
        std::error_code ignored;
        fs::remove(partial, ignored);
    }
}

void ArchiveEntryFetch::askTail(std::int64_t length)
{
    // The callback keeps the number of the run that asked. After cancel(), finish() or a new
    // start() the numbers differ and the answer is ignored; the other requests use the same guard.
    m_transfer.fetchRange({m_setup.archiveUrl, ByteRange::last(length), m_validator},
                          [this, generation = m_generation](const RangeAnswer& answer) {
                              if (generation == m_generation)
                                  tailArrived(answer);
                          });
}

// False means the run is over and done has been called, so the caller must return at once. Partial
// answers are also compared by total length: 5000 bytes at first and 5200 now means another
// archive. Failed and NoRanges pass, for the caller to handle.
bool ArchiveEntryFetch::sameArchive(const RangeAnswer& answer)
{
    using Kind = RangeAnswer::Kind;
    if (answer.kind == Kind::Changed || (answer.kind == Kind::Partial && answer.totalLength != m_total)) {
        m_result.archiveChanged = true;
        m_result.logLines.push_back("La actualización " + std::to_string(m_setup.patch) +
                                    " cambió en el servidor mientras se leía; no se mezclan partes de dos "
                                    "archivos distintos.");
        failRest(FetchedEntry::State::Unavailable, archiveText() + " cambió en el servidor mientras se leía");
        finish();
        return false;
    }
    return true;
}

void ArchiveEntryFetch::tailArrived(const RangeAnswer& answer)
{
    using Kind = RangeAnswer::Kind;
    m_result.bytesDownloaded += answer.bytesReceived;
    if (m_total > 0 && !sameArchive(answer))
        return;
    switch (answer.kind) {
    case Kind::NoRanges:
        return fetchWhole();
    case Kind::Failed: {
        const TransferFailure failure = answer.failure.value_or(TransferFailure{});
        failRest(FetchedEntry::State::Unavailable,
                 failure.reason == TransferFailure::Reason::HttpStatus && failure.httpStatus == 404
                     ? archiveText() + " ya no está en el servidor"
                     : "no se pudo leer " + archiveText() + " del servidor: " + failureCauseText(failure));
        return finish();
    }
    case Kind::Changed:
    case Kind::BadRange:
        failRest(FetchedEntry::State::Unavailable,
                 "el servidor no envió la parte pedida de " + archiveText());
        return finish();
    case Kind::Partial:
        break;
    }
    m_total = answer.totalLength;
    m_validator = answer.validator;
    m_tail = answer.body;
    m_tailFirst = answer.first;
    m_end = ZipEndRecord::find(m_tail, static_cast<std::uint64_t>(m_tailFirst));
    // A long comment or a Zip64 record may put the end record before a short tail.
    if (!m_end && m_tailFirst > 0 && static_cast<std::uint64_t>(m_tail.size()) < ZipEndRecord::kTailSize)
        return askTail(static_cast<std::int64_t>(ZipEndRecord::kTailSize));
    // Reached when the tail starts at the archive's first byte or already holds kTailSize bytes,
    // so no longer tail is asked for.
    if (!m_end) {
        failRest(FetchedEntry::State::Unavailable,
                 archiveText() + " del servidor no es un archivo zip completo");
        return finish();
    }
    const std::uint64_t tailFirst = static_cast<std::uint64_t>(m_tailFirst);
    // The directory may already lie in the tail, which saves a request. With a tail of 1000 bytes
    // from 9000, a directory of 600 bytes at 9300 fits: 600 <= 1000 - 300. The offset is compared
    // first, so subtracting tailFirst does not wrap.
    if (m_end->directoryOffset >= tailFirst &&
        m_end->directorySize <= m_tail.size() - (m_end->directoryOffset - tailFirst))
        return readDirectory(
            std::string_view(m_tail).substr(m_end->directoryOffset - tailFirst, m_end->directorySize));
    // This range is held in memory, so its size, which the archive itself states, is bounded
    // before asking.
    if (m_end->directorySize > static_cast<std::uint64_t>(kMaximumRangeInMemory)) {
        failRest(FetchedEntry::State::Unavailable,
                 "el directorio de " + archiveText() + " es demasiado grande");
        return finish();
    }
    m_transfer.fetchRange({m_setup.archiveUrl,
                           ByteRange::at(static_cast<std::int64_t>(m_end->directoryOffset),
                                         static_cast<std::int64_t>(m_end->directorySize)),
                           m_validator},
                          [this, generation = m_generation](const RangeAnswer& answer) {
                              if (generation == m_generation)
                                  directoryArrived(answer);
                          });
}

void ArchiveEntryFetch::directoryArrived(const RangeAnswer& answer)
{
    using Kind = RangeAnswer::Kind;
    m_result.bytesDownloaded += answer.bytesReceived;
    if (!sameArchive(answer))
        return;
    switch (answer.kind) {
    case Kind::Partial:
        return readDirectory(answer.body);
    case Kind::NoRanges:
        return fetchWhole();
    default:
        failRest(FetchedEntry::State::Unavailable,
                 answer.failure ? "no se pudo leer " + archiveText() +
                                      " del servidor: " + failureCauseText(*answer.failure)
                                : "el servidor no envió la parte pedida de " + archiveText());
        return finish();
    }
}

// Settles the wanted entries that cannot be served, each with its reason, and plans the rest. The
// bytes may be a view into m_tail or into the answer, so they are parsed here and not kept.
void ArchiveEntryFetch::readDirectory(std::string_view bytes)
{
    using State = FetchedEntry::State;
    const auto entries = parseZipDirectory(bytes);
    if (!entries || entries->size() != m_end->entryCount) {
        failRest(State::Unavailable, "no se puede leer el directorio de " + archiveText());
        return finish();
    }
    const auto byName = entriesByName(*entries, m_unpacker);
    // Each entry ends, at the latest, where the next one or the directory begins.
    std::vector<std::uint64_t> starts;
    for (const ZipDirectoryEntry& entry : *entries)
        starts.push_back(entry.localHeaderOffset);
    // The directory's offset closes the list, as the limit of the last entry. Sorting is needed
    // because a directory may list entries in another order than their data.
    starts.push_back(m_end->directoryOffset);
    std::sort(starts.begin(), starts.end());

    m_plan.clear();
    for (std::size_t i = 0; i < m_wanted.size(); ++i) {
        // Entries settled before a change to the whole archive are not done twice.
        if (m_settled[i])
            continue;
        const ArchiveEntryName checked = ArchiveEntryName::check(m_wanted[i].path);
        if (!checked.accepted || checked.namesFolder || checked.relativePath.empty()) {
            settle(i, State::Unavailable, "su nombre no es válido");
            continue;
        }
        const auto found = byName.find(windowsCollisionKey(checked.relativePath));
        if (found == byName.end()) {
            settle(i, State::Unavailable, "no está en " + archiveText());
            continue;
        }
        if (!found->second) {
            settle(i, State::Refused, "figura dos veces en " + archiveText());
            continue;
        }
        const ZipDirectoryEntry& listed = (*entries)[*found->second];
        // Content of another size cannot be the recorded one, so nothing is downloaded for it.
        if (listed.uncompressedSize != m_wanted[i].size) {
            settle(i, State::Refused, archiveText() + " del servidor trae otro contenido para este archivo");
            continue;
        }
        // The first start beyond this one is the limit. With starts 0 and 500 and the directory at
        // 900, the entry at 500 may reach to 900. Entries sharing an offset get the same limit.
        const auto next = std::upper_bound(starts.begin(), starts.end(), listed.localHeaderOffset);
        if (listed.localHeaderOffset >= m_end->directoryOffset || next == starts.end()) {
            settle(i, State::Refused, "el directorio de " + archiveText() + " lo sitúa fuera de sus datos");
            continue;
        }
        m_plan.push_back({i, listed, *next});
    }
    std::sort(m_plan.begin(), m_plan.end(), [](const Planned& a, const Planned& b) {
        return a.listed.localHeaderOffset < b.listed.localHeaderOffset;
    });
    m_current = 0;
    if (m_result.wholeArchive)
        return unpackWhole();
    nextEntry();
}

void ArchiveEntryFetch::nextEntry()
{
    if (m_current >= m_plan.size())
        return finish();
    const Planned& planned = m_plan[m_current];
    const std::uint64_t room = planned.limit - planned.listed.localHeaderOffset;
    // Stays within the entry's limit: at offset 500 with limit 900 and a 20-byte name, the smaller
    // of 400 and 30 + 20 + 256 = 306 is asked for.
    const std::uint64_t length = std::min<std::uint64_t>(
        room, kZipLocalHeaderFixedSize + planned.listed.name.size() + kHeaderExtraRoom);
    m_transfer.fetchRange({m_setup.archiveUrl,
                           ByteRange::at(static_cast<std::int64_t>(planned.listed.localHeaderOffset),
                                         static_cast<std::int64_t>(length)),
                           m_validator},
                          [this, generation = m_generation](const RangeAnswer& answer) {
                              if (generation == m_generation)
                                  headerArrived(answer);
                          });
}

void ArchiveEntryFetch::headerArrived(const RangeAnswer& answer)
{
    using Kind = RangeAnswer::Kind;
    using State = FetchedEntry::State;
    m_result.bytesDownloaded += answer.bytesReceived;
    if (!sameArchive(answer))
        return;
    const Planned& planned = m_plan[m_current];
    // A failed entry is settled with its reason and the run goes on, so it does not cost the
    // others their turn.
    const auto skip = [this, &planned](State state, const std::string& reason) {
        settle(planned.wanted, state, reason);
        ++m_current;
        nextEntry();
    };
    switch (answer.kind) {
    case Kind::NoRanges:
        return fetchWhole();
    case Kind::Failed:
        return skip(State::Unavailable,
                    "no se pudo descargar: " + failureCauseText(answer.failure.value_or(TransferFailure{})));
    case Kind::BadRange:
    case Kind::Changed:
        return skip(State::Refused, "el servidor envió otra parte del archivo que la pedida");
    case Kind::Partial:
        break;
    }
    std::uint64_t dataLength = 0;
    std::optional<std::size_t> more;
    if (const auto refusal =
            checkLocalHeader(answer.body, planned.listed, planned.limit, m_header, dataLength, more))
        return skip(State::Refused, *refusal);
    if (more) {
        // An extra field longer than the room asked for: the whole header again.
        m_transfer.fetchRange({m_setup.archiveUrl,
                               ByteRange::at(static_cast<std::int64_t>(planned.listed.localHeaderOffset),
                                             static_cast<std::int64_t>(*more)),
                               m_validator},
                              [this, generation = m_generation](const RangeAnswer& answer) {
                                  if (generation == m_generation)
                                      headerArrived(answer);
                              });
        return;
    }
    const std::uint64_t dataStart = planned.listed.localHeaderOffset + m_header.size();
    // A byte range cannot be empty, so no request is made; an empty piece file is created for the
    // unpacker to read instead.
    if (dataLength == 0) {
        std::ofstream(piecePath(), std::ios::binary | std::ios::trunc);
        return unpackCurrent({m_header, piecePath(), 0, 0});
    }
    m_transfer.fetchRangeToFile(
        {m_setup.archiveUrl,
         ByteRange::at(static_cast<std::int64_t>(dataStart), static_cast<std::int64_t>(dataLength)),
         m_validator},
        piecePath(), [this, generation = m_generation, dataLength](const RangeAnswer& answer) {
            if (generation != m_generation)
                return;
            using Kind = RangeAnswer::Kind;
            m_result.bytesDownloaded += answer.bytesReceived;
            if (!sameArchive(answer))
                return;
            const auto skip = [this](State state, const std::string& reason) {
                settle(m_plan[m_current].wanted, state, reason);
                ++m_current;
                nextEntry();
            };
            switch (answer.kind) {
            case Kind::Partial:
                return unpackCurrent({m_header, piecePath(), 0, dataLength});
            case Kind::NoRanges:
                return fetchWhole();
            case Kind::Failed:
                return skip(State::Unavailable,
                            "no se pudo descargar: " +
                                failureCauseText(answer.failure.value_or(TransferFailure{})));
            default:
                return skip(State::Refused, "el servidor envió otra parte del archivo que la pedida");
            }
        });
}

// Unpacks the entry at m_current, on the background when there is one, then moves on. The work
// takes copies of the plan's entry, the wanted entry and the folder, so it does not read those
// members from another thread. Its verdict reaches done through an object both share.
void ArchiveEntryFetch::unpackCurrent(EntryBytes bytes)
{
    const Planned planned = m_plan[m_current];
    auto verdict = std::make_shared<Verdict>();
    auto work = [this, verdict, planned, bytes = std::move(bytes), wanted = m_wanted[planned.wanted],
                 folder = m_setup.targetFolder] {
        *verdict = unpackAndPlace(m_unpacker, planned.listed, bytes, wanted, folder);
        std::error_code ignored;
        // Removed whatever the verdict, before done moves on to the next entry, whose data goes to
        // the same path.
        fs::remove(bytes.dataFile, ignored);
    };
    auto done = [this, verdict, generation = m_generation, index = planned.wanted] {
        if (generation != m_generation)
            return;
        settle(index, verdict->state, verdict->reason);
        ++m_current;
        nextEntry();
    };
    if (!m_background) {
        work();
        return done();
    }
    m_background->run(std::move(work), std::move(done));
}

// The first verdict stands. failRest() depends on this: it goes over the whole list and changes
// just what is still open.
void ArchiveEntryFetch::settle(std::size_t index, FetchedEntry::State state, const std::string& reason)
{
    if (m_settled[index])
        return;
    m_settled[index] = true;
    m_result.entries[index].state = state;
    m_result.entries[index].reason = reason;
}

void ArchiveEntryFetch::failRest(FetchedEntry::State state, const std::string& reason)
{
    for (std::size_t i = 0; i < m_wanted.size(); ++i)
        settle(i, state, reason);
}

void ArchiveEntryFetch::removeLeftovers()
{
    std::error_code ignored;
    // With an empty work folder the names would be relative, and files in the current directory
    // would be removed.
    if (!m_setup.workFolder.empty()) {
        fs::remove(piecePath(), ignored);
        fs::remove(wholePath(), ignored);
    }
}

void ArchiveEntryFetch::finish()
{
    if (!m_running)
        return;
    removeLeftovers();
    failRest(FetchedEntry::State::Unavailable, "no se llegó a pedir");
    m_running = false;
    ++m_generation;
    // Both are moved to locals before the call, since done may call start() again, which
    // overwrites the members, or destroy this object. No member is touched after it.
    const auto done = std::move(m_done);
    const EntryFetchResult result = std::move(m_result);
    if (done)
        done(result);
}

} // namespace kestrova::updater
