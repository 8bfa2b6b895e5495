/*
 * Makes a randomly named folder in the client folder, takes its lock, hides it and adds the two
 * subfolders, in that order. A failure is reported with its kind and the path concerned. The
 * destructor removes the folder again, even a half-prepared one, unless keep() was called.
 */
#include "StagingFolder.h"

#include "FileAttributes.h"
#include "FileMove.h"
#include "Utf8Path.h"

#include <cstdio>
#include <random>

namespace fs = std::filesystem;

namespace kestrova::updater {

bool StagingFolder::create(const fs::path& clientFolder, ExtractionFailure& failure)
{
    using Kind = ExtractionFailure::Kind;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[17];
        // Two 32-bit values as eight hex digits each make 16 characters, and the terminator makes
        // 17.
        std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
        const fs::path candidate = clientFolder / (std::string(kPrefix) + suffix);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            // Set before the steps that can fail, so that the destructor knows what to remove.
            m_root = candidate;
            // Held until the extraction ends: a second copy of the program
            // starting meanwhile leaves this folder alone.
            if (!m_lock.acquire(lock(m_root))) {
                failure = {Kind::StagingNotPrepared, kestrova::utf8FromPath(m_root)};
                return false;
            }
            // The player never needs to see it, even while it exists.
            markHidden(m_root);
            fs::create_directory(newFiles(), error);
            if (!error)
                fs::create_directory(previousFiles(), error);
            if (error) {
                failure = {Kind::StagingNotPrepared, kestrova::utf8FromPath(m_root), systemReasonText(error)};
                return false;
            }
            return true;
        }
        // With no error, a folder of that name already existed, and the loop tries another name,
        // up to 16 in all.
        if (error) {
            failure = {Kind::StagingNotCreated, kestrova::utf8FromPath(clientFolder),
                       systemReasonText(error)};
            return false;
        }
    }
    failure = {Kind::StagingNotCreated, kestrova::utf8FromPath(clientFolder)};
    return false;
}

StagingFolder::~StagingFolder()
{
    m_lock.release();
    // An empty root means create() made no folder.
    if (!m_root.empty() && !m_keep)
        removeEntirely(m_root);
}

} // namespace kestrova::updater
