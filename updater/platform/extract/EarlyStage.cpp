#include "EarlyStage.h"

#include "DiskSpace.h"
#include "Utf8Path.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <climits>

namespace fs = std::filesystem;

namespace kestrova::updater {

bool EarlyStage::start(const fs::path& clientFolder)
{
    ExtractionFailure ignored;
    if (!m_source.open(m_download) || !m_staging.create(clientFolder, ignored))
        return false;
    m_folders.emplace(m_staging.newFiles());
    m_reader = WorkerPool::shared().start([this] {
        m_reason = run();
        m_ended = true;
    });
    return true;
}

void EarlyStage::stop()
{
    m_source.stop();
    m_reader.join();
}

EarlyStage::Progress EarlyStage::finishEntry()
{
    m_lastEntry = true;
    const std::lock_guard lock(m_mutex);
    return {m_files, m_unfinished};
}

void EarlyStage::join()
{
    m_reader.join();
}

// Writing aside pays while the download is slower than one writer. On a
// faster link the archive is complete soon, and writing it then with every
// core does better than a writer taking a core from the download meanwhile:
// nothing is written aside while the download runs faster.
bool EarlyStage::worthStarting()
{
    constexpr double kFastLink = 100.0 * 1024 * 1024; // bytes per second
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const GrowingArchive::Progress progress = m_source.waitForEnd(std::chrono::milliseconds(100));
        if (progress.stopped || progress.complete)
            return false;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (static_cast<double>(progress.available) < kFastLink * elapsed.count())
            return true;
    }
}

EarlyStage::StopReason EarlyStage::run()
{
    if (!worthStarting())
        return StopReason::FastLink;
    if (m_total < 0)
        return StopReason::NoLength;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip_streamable(reader.get());
    if (m_source.attach(reader.get()) != ARCHIVE_OK)
        return StopReason::Unreadable;
    NameTable names;
    std::string ignoredText;
    ExtractionFailure ignored;
    for (;;) {
        archive_entry* entry = nullptr;
        if (m_lastEntry)
            return StopReason::AskedToFinish;
        // The end: the archive's directory, a stop, or an entry it cannot
        // read. A name the locale cannot hold is no plain name.
        if (const int status = archive_read_next_header(reader.get(), &entry);
            !headerReadAsSuch(status, entry))
            return status == ARCHIVE_EOF && !m_source.stopped() ? StopReason::ReachedDirectory
                                                                : StopReason::ReaderStopped;
        const char* stored = archive_entry_pathname(entry);
        if (!stored || !plainName(stored))
            return StopReason::NameNotPlain;
        PlannedEntry planned;
        if (!admitEntry(entry, std::string(stored), planned, ignoredText) || !names.add(planned, ignoredText))
            return StopReason::EntryRefused;
        const fs::path path = m_staging.newFiles() / kestrova::pathFromUtf8(planned.relativePath);
        if (planned.relativePath.empty() || planned.isFolder) {
            if (!planned.relativePath.empty() && !m_folders->ensure(path, ignored))
                return StopReason::WriteFailed;
            m_entries.push_back({planned, {stored}});
            continue;
        }
        // Never more than the disk holds above its reserve, also for an
        // entry whose size comes only after its data.
        StagedFile staged = stagedFileOf(entry, 0, planned, path);
        const std::optional<std::uint64_t> room = roomAboveReserve();
        if (!room || (staged.declared >= 0 && static_cast<std::uint64_t>(staged.declared) > *room))
            return StopReason::NoRoom;
        if (!m_folders->ensure(path.parent_path(), ignored))
            return StopReason::WriteFailed;
        staged.limit = static_cast<std::int64_t>(std::min<std::uint64_t>(*room, INT64_MAX));
        {
            const std::lock_guard lock(m_mutex);
            m_unfinished = planned.relativePath;
        }
        WrittenData written;
        if (!writeEntryData(
                reader.get(), staged, [this] { return m_source.stopped(); }, ignored, &written))
            return m_source.stopped() ? StopReason::ReaderStopped : StopReason::WriteFailed;
        m_bytes += written.size;
        const StreamedFile file{stored, written.size, written.crc};
        m_entries.push_back({planned, file});
        const std::lock_guard lock(m_mutex);
        m_unfinished.reset();
        m_files[planned.relativePath] = file;
    }
}

// What the disk holds above its reserve and the rest of the download (the
// download file lives on the client's disk too); nothing when that cannot be read.
std::optional<std::uint64_t> EarlyStage::roomAboveReserve()
{
    std::error_code error;
    const fs::space_info space = fs::space(m_staging.root(), error);
    if (error)
        return std::nullopt;
    const std::uintmax_t pending =
        static_cast<std::uintmax_t>(std::max<std::int64_t>(0, m_total - m_source.arrived()));
    const std::uintmax_t kept = diskReserve(space.capacity) + pending;
    return space.available > kept ? space.available - kept : 0;
}

const char* stopReasonText(EarlyStage::StopReason reason)
{
    using R = EarlyStage::StopReason;
    switch (reason) {
    case R::Running:
        return "en curso";
    case R::FastLink:
        return "descarga rápida o ya terminada: nada escrito durante la descarga";
    case R::Unreadable:
        return "no se pudo leer la descarga";
    case R::ReachedDirectory:
        return "todas las entradas hasta el directorio";
    case R::ReaderStopped:
        return "cabecera ilegible o lectura detenida";
    case R::NameNotPlain:
        return "nombre que no es ASCII imprimible";
    case R::EntryRefused:
        return "entrada que la extracción rechaza";
    case R::NoLength:
        return "el servidor no dio el tamaño de la descarga";
    case R::NoRoom:
        return "sin espacio por encima de la reserva del disco y del resto de la descarga";
    case R::WriteFailed:
        return "no se pudo escribir un archivo";
    case R::AskedToFinish:
        return "la extracción del archivo completo tomó el relevo";
    }
    return "?";
}

} // namespace kestrova::updater
