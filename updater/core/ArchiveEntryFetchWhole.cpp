// ArchiveEntryFetch from a server without ranges: the whole archive fetched
// once into the work folder, the wanted entries read from it, the archive removed.
#include "ArchiveEntryFetch.h"
#include "ArchiveEntryFetchPieces.h"

#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace kestrova::updater {

using namespace entryfetch;

// Switches the fetch from ranges to one full download. Control returns through the WholeListener,
// which adds the received bytes to the result and calls wholeEnded().
void ArchiveEntryFetch::fetchWhole()
{
    // The error_code overload does not throw, so a piece that was never written or cannot be
    // removed does not stop the download.
    std::error_code ignored;
    fs::remove(piecePath(), ignored);
    m_result.wholeArchive = true;
    m_result.logLines.push_back("El servidor no admite descargas parciales; se descarga la actualización " +
                                std::to_string(m_setup.patch) + " completa.");
    // startDownload() takes the listener by reference, so a member keeps it alive after this
    // method returns. Its generation lets it ignore an end that belongs to an earlier fetch.
    m_wholeListener = std::make_unique<WholeListener>(*this, m_generation);
    m_transfer.startDownload(m_setup.archiveUrl, wholePath(), std::nullopt, std::nullopt, *m_wholeListener);
}

void ArchiveEntryFetch::wholeEnded(const std::optional<TransferFailure>& failure)
{
    if (failure) {
        failRest(FetchedEntry::State::Unavailable,
                 failure->reason == TransferFailure::Reason::HttpStatus && failure->httpStatus == 404
                     ? archiveText() + " ya no está en el servidor"
                     : "no se pudo descargar " + archiveText() + ": " + failureCauseText(*failure));
        return finish();
    }
    // The end and the directory of the file as it arrived: what the ranges
    // said before is not mixed in.
    std::ifstream in(wholePath(), std::ios::binary | std::ios::ate);
    // tellg() gives -1 when the file could not be opened; first and the tail's length then clamp
    // to 0, no record is looked for, and the fetch ends as an incomplete zip.
    const std::streamoff size = in.tellg();
    const std::streamoff first =
        std::max<std::streamoff>(0, size - static_cast<std::streamoff>(ZipEndRecord::kTailSize));
    std::string tail(static_cast<std::size_t>(std::max<std::streamoff>(0, size - first)), '\0');
    in.seekg(first);
    if (in && size > 0)
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    m_end = in && size > 0 ? ZipEndRecord::find(tail, static_cast<std::uint64_t>(first)) : std::nullopt;
    std::string directory;
    // The size comes from the archive itself, so it is capped before memory is reserved for it.
    if (m_end && m_end->directorySize <= static_cast<std::uint64_t>(kMaximumRangeInMemory)) {
        directory.resize(static_cast<std::size_t>(m_end->directorySize));
        in.seekg(static_cast<std::streamoff>(m_end->directoryOffset));
        in.read(directory.data(), static_cast<std::streamsize>(directory.size()));
    }
    // A directory cut short leaves the stream failed, so finding the end record is not enough.
    const bool whole = m_end && in;
    // Closed before anything goes on: Windows does not remove a file that is open.
    in.close();
    if (!whole) {
        failRest(FetchedEntry::State::Unavailable,
                 archiveText() + " del servidor no es un archivo zip completo");
        return finish();
    }
    readDirectory(directory);
}

void ArchiveEntryFetch::unpackWhole()
{
    // Filled by work and read by done, one slot per planned entry. Entries skipped after a stop
    // keep the default Unavailable.
    auto verdicts = std::make_shared<std::vector<Verdict>>(m_plan.size());
    // Plan, names and paths are copied so that the decoding does not read members the caller's
    // thread may change meanwhile.
    auto work = [this, verdicts, plan = m_plan, wanted = m_wanted, archive = wholePath(),
                 folder = m_setup.targetFolder, stop = m_stop] {
        std::ifstream in(archive, std::ios::binary);
        for (std::size_t i = 0; i < plan.size() && !stop->load(); ++i) {
            const Planned& planned = plan[i];
            // Unsigned: relies on limit not lying before the header's offset.
            const std::uint64_t room = planned.limit - planned.listed.localHeaderOffset;
            // A local header is 30 fixed bytes plus a name and an extra field of up to 65535 each,
            // so this cap of 196636 bytes holds the longest one. An entry with 500 bytes of room
            // reads just 500.
            std::string bytes(
                static_cast<std::size_t>(std::min<std::uint64_t>(room, 64 * 1024 + 30 + 2 * 65535)), '\0');
            // A read that hit the end of the file leaves the stream failed, and without this the
            // seek for the next entry would fail too.
            in.clear();
            in.seekg(static_cast<std::streamoff>(planned.listed.localHeaderOffset));
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            std::string header;
            std::uint64_t dataLength = 0;
            std::optional<std::size_t> more;
            auto refusal = checkLocalHeader(bytes, planned.listed, planned.limit, header, dataLength, more);
            // The buffer already reaches the entry's limit or exceeds any header, so there is
            // nothing further to ask for.
            if (!refusal && more)
                refusal = "su cabecera local está cortada";
            if (refusal) {
                (*verdicts)[i] = {FetchedEntry::State::Refused, *refusal};
                continue;
            }
            // The data is not copied, only located: a 39-byte header at offset 1000 puts it at
            // 1039. This needs header to keep the length it has in the archive.
            const EntryBytes entry{header, archive, planned.listed.localHeaderOffset + header.size(),
                                   dataLength};
            (*verdicts)[i] =
                unpackAndPlace(m_unpacker, planned.listed, entry, wanted[planned.wanted], folder);
        }
    };
    auto done = [this, verdicts, generation = m_generation] {
        // Checked before m_plan is touched, since the verdicts match by index only the plan they
        // were made from.
        if (generation != m_generation)
            return;
        for (std::size_t i = 0; i < m_plan.size(); ++i)
            settle(m_plan[i].wanted, (*verdicts)[i].state, (*verdicts)[i].reason);
        m_current = m_plan.size();
        finish();
    };
    if (!m_background) {
        work();
        return done();
    }
    m_background->run(std::move(work), std::move(done));
}

} // namespace kestrova::updater
