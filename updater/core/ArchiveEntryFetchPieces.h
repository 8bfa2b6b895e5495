// The pieces of ArchiveEntryFetch that both of its ways share: fetched by
// ranges (ArchiveEntryFetch.cpp) or out of the whole archive
// (ArchiveEntryFetchWhole.cpp). Only those two files include it.
#pragma once

#include "ArchiveEntryFetch.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

namespace entryfetch {

// What a step of one entry found: the entry's state, and why when it is not fetched.
struct Verdict {
    FetchedEntry::State state = FetchedEntry::State::Unavailable;
    std::string reason;
};

// Checks the local header at the start of `bytes` against the directory's
// record of it: on success `header` holds it as it is decoded and
// `dataLength` how many bytes after it to read. Nothing when it passes;
// `more` is set when `bytes` holds too little of it.
std::optional<std::string> checkLocalHeader(std::string_view bytes, const ZipDirectoryEntry& listed,
                                            std::uint64_t limit, std::string& header,
                                            std::uint64_t& dataLength, std::optional<std::size_t>& more);

// Decodes one entry next to its place, checks it against the record and
// puts it in its place, or leaves nothing of it. Runs on the background.
Verdict unpackAndPlace(EntryUnpacker& unpacker, const ZipDirectoryEntry& listed, const EntryBytes& bytes,
                       const WantedEntry& wanted, const std::filesystem::path& folder);

} // namespace entryfetch

/// Hears the whole archive's download.
class ArchiveEntryFetch::WholeListener final : public DownloadListener {
public:
    WholeListener(ArchiveEntryFetch& owner, unsigned generation) : m_owner(owner), m_generation(generation) {}
    void downloadStarted(const DownloadStart&) override {}
    void downloadProgress(std::int64_t bytesWritten) override { m_bytes = bytesWritten; }
    void downloadFinished(std::int64_t bytesWritten) override
    {
        m_bytes = bytesWritten;
        end(std::nullopt);
    }
    void downloadFailed(const TransferFailure& failure) override { end(failure); }

private:
    void end(const std::optional<TransferFailure>& failure)
    {
        if (m_generation != m_owner.m_generation)
            return;
        m_owner.m_result.bytesDownloaded += m_bytes;
        m_owner.wholeEnded(failure);
    }
    ArchiveEntryFetch& m_owner;
    unsigned m_generation;
    std::int64_t m_bytes = 0;
};

} // namespace kestrova::updater
