#include "AtomicFile.h"

#include "RegularFile.h"
#include "Utf8Path.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

namespace kestrova {

namespace {

/// The temporary file's name: `<name>.tmp` first, then names nobody can
/// guess in advance.
std::filesystem::path temporarySibling(const std::filesystem::path& target, int attempt)
{
    auto name = target.filename();
    name += ".tmp";
    if (attempt > 0) {
        static std::mt19937_64 generator{std::random_device{}()};
        static std::mutex generatorMutex;
        std::uint64_t value = 0;
        {
            std::lock_guard lock(generatorMutex);
            value = generator();
        }
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(value));
        name += suffix;
    }
    return target.parent_path() / name;
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error)
{
    // The temporary file is created exclusively: a name that is taken (a
    // killed run's leftover, another writer's file, a planted link) is left
    // as it is, never written through, and another name is tried.
    constexpr int attempts = 8;
    std::filesystem::path temporary;
    NewFileStatus status = NewFileStatus::Taken;
    for (int attempt = 0; attempt < attempts && status == NewFileStatus::Taken; ++attempt) {
        temporary = temporarySibling(target, attempt);
        status = writeNewFile(temporary, bytes);
    }
    if (status != NewFileStatus::Written) {
        setError(error, "no se puede crear ni escribir " + utf8FromPath(temporary));
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        setError(error, "no se puede reemplazar " + utf8FromPath(target) + ": " + ec.message());
        return false;
    }
    return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // A read error (a folder opened as a file, an I/O fault) surfaces as an
    // exception from the stream buffer; callers get "cannot be read" instead.
    try {
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad())
            return std::nullopt;
        return bytes;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

} // namespace kestrova
