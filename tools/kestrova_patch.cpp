// kestrova-patch: the operator's tool that makes a patch (and its companion of differences) from two clients.
#include "ArchiveEntryName.h"
#include "AtomicFile.h"
#include "CompanionApply.h"
#include "FileDigest.h"
#include "PatchCompanion.h"
#include "PatchSignature.h"
#include "PatchWriting.h"
#include "ToolArguments.h"
#include "ToolMessages.h"
#include "Utf8Path.h"
#include "VersionFile.h"
#include "WholeNumber.h"
#include "modUnzip.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using kestrova::pathFromUtf8;
using kestrova::utf8FromPath;
using namespace kestrova::updater;
using kestrova::tools::makeDifference;
using kestrova::tools::ZipWriter;

namespace {

// Builds a numbered patch from the differences between two client folders, and checks a published
// one by applying it. create lists both clients into maps with the same kind of key, keeps the new
// and changed files, packs them twice in a work folder and moves the archives into the server
// folder before VEREXE.txt announces them. check reads that number back, applies the two archives
// to separate copies of the old client and compares the resulting trees. Helpers report trouble by
// throwing; main turns an exception into exit status 1 and a malformed command into 2.
const char* const usage =
    "Uso:\n"
    "  kestrova-patch crear <cliente-anterior> <cliente-nuevo> <carpeta-del-servidor>\n"
    "                       [--clave <archivo-clave-privada>] [--umbral <tamaño>] [--limite <tamaño>]\n"
    "      Compara los dos clientes y publica en <carpeta-del-servidor> (la de\n"
    "      Update_url) la actualización N = VEREXE.txt + 1 (1 si no hay VEREXE.txt):\n"
    "      update/ParcheN.zip con cada archivo nuevo o cambiado, update/ParcheN.dif.zip\n"
    "      con lo mismo en diferencias binarias frente a la versión anterior (para los\n"
    "      archivos de más de --umbral, 1M por omisión, cuya diferencia ocupa menos de\n"
    "      la mitad; el resto va entero) y, lo último, VEREXE.txt con N.\n"
    "      Con --clave firma los dos archivos y VEREXE.txt (como kestrova-sign).\n"
    "      Avisa si un archivo pasa de --limite (5G por omisión), el tamaño máximo de\n"
    "      un objeto en muchas CDN. Los tamaños admiten K, M y G (1024).\n"
    "  kestrova-patch comprobar <carpeta-del-servidor> <cliente-anterior> [--trabajo <carpeta>]\n"
    "      Aplica la actualización de VEREXE.txt a dos copias del cliente anterior,\n"
    "      una con update/ParcheN.zip (como el lanzador) y otra con update/ParcheN.dif.zip,\n"
    "      y compara el resultado byte a byte. Las copias se hacen en --trabajo (la\n"
    "      carpeta temporal del sistema por omisión) y se borran al terminar.\n"
    "      Sale con 0 si los dos dan lo mismo; si no, una línea por diferencia.\n"
    "\n"
    "Un parche nunca borra archivos: si el cliente nuevo ya no tiene un archivo\n"
    "del anterior, crear lo dice, y ese archivo se queda en los clientes.\n";

// The units are 64-bit so that sizes above 4 GiB, such as the default limit of 5 * gibibyte, do
// not wrap.
constexpr std::uint64_t kibibyte = 1024;
constexpr std::uint64_t mebibyte = 1024 * kibibyte;
constexpr std::uint64_t gibibyte = 1024 * mebibyte;

// Holds views, not copies; both texts are literals, so they outlive every use.
const kestrova::tools::ToolMessages messages{"kestrova-patch", usage};

// Prints the message and hands back 1, so a caller can write "return fail(...)" and end the
// command in one step.
int fail(const std::string& message)
{
    return messages.fail(message);
}

// For a command line that cannot be understood: it repeats the usage text and hands back 2, which
// scripts can tell from the 1 of failed work.
int usageError(const std::string& message)
{
    return messages.usageError(message);
}

// Reads a size with an optional K, M or G suffix in either case. "512K" drops the K, reads 512 and
// gives 512 * 1024 = 524288; "1048576" has no suffix and keeps unit 1. The text is taken by value
// because the suffix is cut from it.
std::optional<std::uint64_t> parseSize(std::string text)
{
    std::uint64_t unit = 1;
    if (!text.empty()) {
        const char last = text.back();
        if (last == 'K' || last == 'k')
            unit = kibibyte;
        else if (last == 'M' || last == 'm')
            unit = mebibyte;
        else if (last == 'G' || last == 'g')
            unit = gibibyte;
        // A unit other than 1 means the last character was a suffix, which has to go before the
        // digits are parsed.
        if (unit != 1)
            text.pop_back();
    }
    const auto number = kestrova::parseDigits<std::uint64_t>(text);
    // Dividing the maximum by the unit tests for overflow without causing it. With G the largest
    // number accepted is 17179869183; one more would wrap to 0 in the product below.
    if (!number || *number > UINT64_MAX / unit)
        return std::nullopt;
    return *number * unit;
}

// Picks the largest unit that the size reaches and shows one decimal: 1536 gives "1.5 KiB". Below
// 1024 the count is exact and has no decimal, so 1023 gives "1023 B".
std::string shownSize(std::uint64_t bytes)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(1);
    if (bytes >= gibibyte)
        out << static_cast<double>(bytes) / gibibyte << " GiB";
    else if (bytes >= mebibyte)
        out << static_cast<double>(bytes) / mebibyte << " MiB";
    else if (bytes >= kibibyte)
        out << static_cast<double>(bytes) / kibibyte << " KiB";
    else
        return std::to_string(bytes) + " B";
    return out.str();
}

// ---------------------------------------------------------------------------
// The two clients

struct ClientFile {
    std::string path; ///< '/'-separated, relative
    // Where the file was found, starting with the folder given to listClient; used for reading,
    // while path is the name that goes into the patch.
    fs::path file;
    std::uint64_t size = 0;
};

// A map keyed by collision key lets two clients be matched by lookup even when a name is spelled
// differently, and its sorted order makes the order of the changed files independent of the
// disk's.
struct ClientListing {
    std::map<std::string, ClientFile> files; ///< by windowsCollisionKey
    std::vector<std::string> leftOut;        ///< lines for what cannot go into a patch
};

// Walks the folder tree and sorts what it finds into files a patch can carry and lines explaining
// what it cannot. A file left out does not stop the walk; an error while walking does, by
// exception, so that a partial listing is not taken for a whole client.
ClientListing listClient(const fs::path& folder)
{
    ClientListing listing;
    std::error_code error;
    // The error_code forms do not throw, so the loop stops on an error and the test after it
    // reports the failure. A folder that cannot be opened skips the body altogether and ends up at
    // the same test.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Looks at the link itself, not at its target, so a link to a file or a folder is neither
        // followed nor packed but listed in leftOut.
        const auto status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_directory(status))
            continue;
        // Generic form gives '/' on Windows too. The char8_t string is copied byte by byte into a
        // std::string, which keeps it as UTF-8.
        const std::u8string generic = it->path().lexically_relative(folder).generic_u8string();
        const std::string path(generic.begin(), generic.end());
        if (!fs::is_regular_file(status)) {
            listing.leftOut.push_back(path + ": no es un archivo normal (un enlace, un dispositivo)");
            continue;
        }
        const ArchiveEntryName name = ArchiveEntryName::check(path);
        // A name that the check accepts but would change is left out as well, because the entry
        // would then be unpacked under another path than the client's.
        if (!name.accepted || name.relativePath != path) {
            listing.leftOut.push_back(path + ": " +
                                      (name.refusal.empty() ? "nombre no válido" : name.refusal));
            continue;
        }
        const std::string key = windowsCollisionKey(path);
        // The first file met under a key is kept and a later one is left out, since Windows could
        // not hold both side by side.
        if (listing.files.count(key)) {
            listing.leftOut.push_back(path + ": se confunde en Windows con " + listing.files[key].path);
            continue;
        }
        listing.files[key] = {path, it->path(), it->file_size(error)};
    }
    // Covers an error from opening the folder, from advancing and from the status query that
    // breaks out of the loop.
    if (error)
        throw std::runtime_error("no se puede recorrer " + utf8FromPath(folder) + ": " + error.message());
    return listing;
}

// Whether two files of the same size hold the same bytes.
bool sameBytes(const fs::path& a, const fs::path& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        throw std::runtime_error("no se puede leer " + utf8FromPath(first ? b : a));
    std::vector<char> x(1 << 20), y(1 << 20);
    // Compares in blocks of 1 MiB, so memory stays constant for files of several gigabytes. A 2.5
    // MiB pair takes three reads with data, then a fourth of 0 bytes that ends the loop.
    for (;;) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(x.begin(), x.begin() + first.gcount(), y.begin()))
            return false;
        // Reached when both counts are equal, so zero here means both files ended together with no
        // difference found. Two empty files get here on the first pass.
        if (first.gcount() == 0)
            return true;
    }
}

// Pairs the size from the listing with a SHA-256 of the content. The manifest records this for the
// file a patch produces and, where there is one, for the old file it replaces.
FileContent identityOf(const ClientFile& file)
{
    const auto digest = sha256OfFile(file.file);
    if (!digest)
        throw std::runtime_error("no se puede leer " + utf8FromPath(file.file));
    return {file.size, *digest};
}

// ---------------------------------------------------------------------------
// crear

struct Options {
    // Without a key nothing is signed and no .sig files are written.
    std::optional<fs::path> key;
    // A file must be larger than this for a difference to be tried; one of exactly 1 MiB goes
    // whole.
    std::uint64_t threshold = mebibyte;
    // Exceeding it prints a warning and does not stop the publication.
    std::uint64_t limit = 5 * gibibyte;
    // Read by check alone; create works inside the server folder instead.
    std::optional<fs::path> work;
};

// Gives the number after the one in VEREXE.txt, or 1 for a server that has none yet. Text that is
// no version throws instead of counting as 1, which would restart the numbering over patches
// already published.
std::int16_t nextVersion(const fs::path& server)
{
    const fs::path file = server / "VEREXE.txt";
    std::error_code error;
    if (!fs::exists(file, error))
        return 1;
    const auto text = kestrova::readWholeFile(file);
    const auto version = text ? parseVersionText(*text) : std::nullopt;
    if (!version)
        throw std::runtime_error(utf8FromPath(file) + " no tiene un número de versión");
    // 32767 is the last number that fits, so 32766 can still be followed and 32767 cannot. 0 is
    // accepted and leads to 1.
    if (*version < 0 || *version == INT16_MAX)
        throw std::runtime_error(utf8FromPath(file) + " dice " + std::to_string(*version) +
                                 ": no hay número para la siguiente actualización");
    return static_cast<std::int16_t>(*version + 1);
}

// Failure is reported by throwing, so a returned optional holds a key; create tells "no key asked
// for" apart by not calling this at all.
std::optional<signing::SecretKey> readKey(const fs::path& file)
{
    const auto text = kestrova::readWholeFile(file);
    if (!text)
        throw std::runtime_error("no se puede leer la clave privada " + utf8FromPath(file));
    auto key = signing::secretKeyFromBase64(*text);
    if (!key)
        throw std::runtime_error("la clave privada de " + utf8FromPath(file) + " no es válida");
    return key;
}

// Signs a file already in the server folder and writes its signature beside it. The name is both
// the path below the folder and part of what is signed, so it must be written with '/' as in
// "update/Parche7.zip". The nullopt means that the signature has no expiry.
void signFile(const signing::SecretKey& key, const fs::path& server, const std::string& name)
{
    const fs::path file = server / pathFromUtf8(name);
    const auto line = signing::signFileWithLength(key, name, file, std::nullopt);
    if (!line)
        throw std::runtime_error("no se puede firmar " + utf8FromPath(file));
    fs::path sig = file;
    // Appends to the file name without a separator: "Parche7.zip" becomes "Parche7.zip.sig".
    sig += ".sig";
    std::string error;
    if (!kestrova::writeFileAtomically(sig, signing::signatureLineText(*line), &error))
        throw std::runtime_error(error);
    std::cout << "Firmado " << name << "\n";
}

// A rename swaps the finished file in, replacing an earlier one, so the target is not seen half
// written. It works only within one file system, which is why create keeps its work folder below
// the target's.
void publish(const fs::path& temporary, const fs::path& target)
{
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error)
        throw std::runtime_error("no se puede poner " + utf8FromPath(target) +
                                 " en su sitio: " + error.message());
}

// Makes and publishes the next patch. The order matters: inputs are checked before anything is
// written, archives are finished before they are moved, and the version goes after them. If a run
// fails before the version is written, the next one computes the same number and replaces what was
// left.
int create(const fs::path& oldClient, const fs::path& newClient, const fs::path& server,
           const Options& options)
{
    std::optional<signing::SecretKey> key;
    // Read first, so that a bad key ends the command before the long comparison and before the
    // server folder is touched.
    if (options.key)
        key = readKey(*options.key);
    for (const fs::path& folder : {oldClient, newClient})
        if (!fs::is_directory(folder))
            return fail(utf8FromPath(folder) + " no es una carpeta");
    const std::int16_t patch = nextVersion(server);

    const ClientListing before = listClient(oldClient);
    const ClientListing after = listClient(newClient);
    for (const std::string& line : after.leftOut)
        std::cout << "Se deja fuera " << line << "\n";

    std::vector<ClientFile> changed;
    std::size_t added = 0;
    // The key here is the collision key; it hides the signing key of the same name until the loop
    // ends. A file counts as changed if its size, its spelling or its bytes differ. The cheap
    // tests come first, so the contents are read only when sizes and paths agree. A file renamed
    // from "Data/a.txt" to "data/a.txt" is therefore carried although its bytes are the same.
    for (const auto& [key, file] : after.files) {
        const auto old = before.files.find(key);
        if (old == before.files.end()) {
            changed.push_back(file);
            ++added;
        } else if (old->second.size != file.size || old->second.path != file.path ||
                   !sameBytes(old->second.file, file.file)) {
            changed.push_back(file);
        }
    }
    // Gathered for the final warning only; neither archive has a way to remove a file.
    std::vector<std::string> deleted;
    for (const auto& [key, file] : before.files)
        if (!after.files.count(key))
            deleted.push_back(file.path);
    // Deletions do not count: a new client that merely lacks some files leaves this list empty and
    // is refused too.
    if (changed.empty())
        return fail("los dos clientes tienen los mismos archivos: no hay nada que publicar");

    const fs::path updateFolder = server / "update";
    fs::create_directories(updateFolder);
    const std::string base = "Parche" + std::to_string(patch);
    const fs::path archive = updateFolder / (base + ".zip");
    const fs::path companion = updateFolder / (base + ".dif.zip");
    // Placed inside the update folder so that the later renames stay on one file system. The name
    // depends only on the patch number, so a repeated run finds what an interrupted one left.
    const fs::path work = updateFolder / ("." + base + ".kestrova-patch");
    // Clears those leftovers; otherwise old files could mix with the ones about to be made.
    fs::remove_all(work);
    fs::create_directories(work);
    // Removes the work folder on every way out, exceptions included. The error_code form keeps the
    // destructor from throwing, which during unwinding would end the program.
    struct WorkRemover {
        fs::path folder;
        ~WorkRemover()
        {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } remover{work};

    // The full archive: every changed or new file, deflated.
    {
        ZipWriter zip(work / "full.zip");
        for (const ClientFile& file : changed)
            zip.add(file.path, file.file, true);
        // The archive has to be complete and released before it is renamed; the braces also end
        // the writer's life here.
        zip.close();
    }

    // The companion: differences for the big files that differ little, the rest whole.
    CompanionManifest manifest;
    manifest.patch = patch;
    // Runs parallel to manifest.files: carried[i] is the file on disk whose bytes go into the
    // entry for manifest.files[i]. Both grow by one in each pass of the loop below and must stay
    // in step.
    std::vector<fs::path> carried;
    std::size_t differences = 0;
    for (const ClientFile& file : changed) {
        CompanionFile entry;
        entry.path = file.path;
        entry.produced = identityOf(file);
        fs::path source = file.file;
        // The changed list holds no keys, so the key is computed again to find the old file.
        const auto old = before.files.find(windowsCollisionKey(file.path));
        if (old != before.files.end()) {
            // The old identity is recorded even if the file ends up going whole; a new file has
            // none.
            entry.old = identityOf(old->second);
            if (file.size > options.threshold) {
                // carried.size() is the index of the current file, so the names dif0, dif1 and so
                // on do not clash.
                const fs::path difference = work / ("dif" + std::to_string(carried.size()));
                makeDifference(old->second.file, file.file, difference);
                // A difference is worth sending only below half the size: for a 3 MiB file it must
                // be under 1.5 MiB. Otherwise entry and source keep describing the whole file, and
                // the rejected difference goes away with the work folder.
                if (fs::file_size(difference) < file.size / 2) {
                    entry.way = CompanionWay::Difference;
                    source = difference;
                    ++differences;
                }
            }
        }
        manifest.files.push_back(entry);
        carried.push_back(source);
    }
    {
        ZipWriter zip(work / "companion.zip");
        // The manifest is written as the first entry, ahead of the contents it describes.
        zip.addText(std::string(kCompanionManifestName), manifest.text());
        // Entry names count from 1 while the vectors count from 0. The last argument is true for
        // whole files, as in the full archive, and false for differences.
        for (std::size_t i = 0; i < manifest.files.size(); ++i)
            zip.add(companionEntryName(manifest.files[i].way, i + 1), carried[i],
                    manifest.files[i].way == CompanionWay::Whole);
        zip.close();
    }

    // In place: both archives (and their signatures), then the version that announces them.
    publish(work / "full.zip", archive);
    publish(work / "companion.zip", companion);
    const std::string archiveName = "update/" + base + ".zip";
    const std::string companionName = companionUrlName(patch);
    // Signing comes after the move because signFile reads the file under its final name in the
    // server folder.
    if (key) {
        signFile(*key, server, archiveName);
        signFile(*key, server, companionName);
    }
    std::string error;
    // This is the step that makes the patch public: clients learn the number from this file, so
    // both archives must already be in place.
    if (!kestrova::writeFileAtomically(server / "VEREXE.txt", std::to_string(patch) + "\r\n", &error))
        return fail(error);
    // The signature covers the new content, so the file has to be written before it is signed.
    if (key)
        signFile(*key, server, "VEREXE.txt");

    // Measured at the published paths, since the work copies have been moved away.
    const std::uint64_t fullSize = fs::file_size(archive);
    const std::uint64_t companionSize = fs::file_size(companion);
    std::uint64_t changedBytes = 0;
    for (const ClientFile& file : changed)
        changedBytes += file.size;
    // Companion size as a percentage of the full one: 25 MiB against 100 MiB shows "25.00 %". The
    // max keeps the divisor from being zero.
    std::ostringstream ratio;
    ratio << std::fixed << std::setprecision(2)
          << 100.0 * static_cast<double>(companionSize) /
                 static_cast<double>(std::max<std::uint64_t>(fullSize, 1))
          << " %";
    // std::left stays in force on the stream, but setw applies to the next item alone, so it is
    // repeated for the second name.
    std::cout << "Actualización " << patch << " publicada en " << utf8FromPath(server) << "\n"
              << "  Archivos cambiados o nuevos   " << changed.size() << " (" << added << " nuevos, "
              << shownSize(changedBytes) << ")\n"
              << "  " << std::left << std::setw(30) << archiveName << shownSize(fullSize) << "\n"
              << "  " << std::setw(30) << companionName << shownSize(companionSize) << " (" << differences
              << " en diferencias)\n"
              << "  Diferencias / completo        " << ratio.str() << "\n"
              << "  VEREXE.txt                    " << patch << "\n";
    // Both archives are tested, and a size exactly at the limit gives no warning.
    for (const auto& [name, size] :
         {std::pair{archiveName, fullSize}, std::pair{companionName, companionSize}})
        if (size > options.limit)
            std::cout << "AVISO: " << name << " mide " << shownSize(size) << ", más que el límite de "
                      << shownSize(options.limit) << " de un objeto en muchas CDN\n";
    if (!deleted.empty()) {
        std::cout << "AVISO: el cliente nuevo ya no tiene " << deleted.size()
                  << " archivos del anterior; un parche no puede borrarlos y se quedan en los clientes:\n";
        for (const std::string& path : deleted)
            std::cout << "  " << path << "\n";
    }
    // The warnings above do not alter the exit status; the patch has been published.
    return 0;
}

// ---------------------------------------------------------------------------
// comprobar

void copyClient(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    // Links are copied as links, so the copy does not pull in what they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Lists the differences between two trees, one line for each; an empty result means they agree.
// The first loop finds files missing from the second tree or unlike in it, and the second loop
// needs to look only for extras.
std::vector<std::string> compareFolders(const fs::path& full, const fs::path& viaCompanion)
{
    std::vector<std::string> lines;
    const ClientListing a = listClient(full);
    const ClientListing b = listClient(viaCompanion);
    for (const auto& [key, file] : a.files) {
        const auto other = b.files.find(key);
        if (other == b.files.end())
            lines.push_back("Solo con el parche completo: " + file.path);
        else if (other->second.size != file.size || !sameBytes(file.file, other->second.file))
            lines.push_back("Distinto: " + file.path);
    }
    for (const auto& [key, file] : b.files)
        if (!a.files.count(key))
            lines.push_back("Solo con el de diferencias: " + file.path);
    return lines;
}

// Applies the published patch by both routes and compares the outcomes with each other. The new
// client is not an input, so what is tested is that the routes agree. The old client is only read;
// changes are made to the copies.
int check(const fs::path& server, const fs::path& oldClient, const Options& options)
{
    const auto text = kestrova::readWholeFile(server / "VEREXE.txt");
    const auto version = text ? parseVersionText(*text) : std::nullopt;
    // Version 0 is refused as well, because the first patch is number 1.
    if (!version || *version < 1)
        return fail(utf8FromPath(server / "VEREXE.txt") + " no está o no tiene un número de versión");
    const std::int16_t patch = *version;
    const fs::path archive = server / pathFromUtf8("update/Parche" + std::to_string(patch) + ".zip");
    const fs::path companion = server / pathFromUtf8(companionUrlName(patch));
    for (const fs::path& file : {archive, companion})
        if (!fs::is_regular_file(file))
            return fail("falta " + utf8FromPath(file));
    if (!fs::is_directory(oldClient))
        return fail(utf8FromPath(oldClient) + " no es una carpeta");

    const fs::path base = options.work ? *options.work : fs::temp_directory_path();
    fs::create_directories(base);
    fs::path work;
    // create_directory returns false when the name already exists, and then another random one is
    // tried; this gives up after 102 names. Other failures throw and reach main.
    for (int attempt = 0;; ++attempt) {
        work = base / ("kestrova-patch-" + std::to_string(std::random_device{}()));
        if (fs::create_directory(work))
            break;
        if (attempt > 100)
            return fail("no se puede crear una carpeta de trabajo en " + utf8FromPath(base));
    }
    // Declared before the copies are made, so that a copy that fails halfway, for instance on a
    // full disk, is removed too.
    struct WorkRemover {
        fs::path folder;
        ~WorkRemover()
        {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } remover{work};
    const fs::path full = work / "completo";
    const fs::path viaCompanion = work / "diferencias";
    copyClient(oldClient, full);
    copyClient(oldClient, viaCompanion);

    std::vector<std::string> problems;
    std::string description;
    // A failure here does not stop the second route, so one run reports the problems of both
    // archives.
    if (!modUnzip::Descomprimir(archive, full, description))
        problems.push_back("update/Parche" + std::to_string(patch) + ".zip no se aplica: " + description);
    const delta::CompanionApplied applied = delta::applyCompanion(companion, patch, viaCompanion);
    for (const std::string& line : applied.problems)
        problems.push_back(companionUrlName(patch) + ": " + line);
    // Compared only if both were applied; after a failed one the trees would differ anyway and
    // bury the real cause under many lines.
    if (problems.empty())
        problems = compareFolders(full, viaCompanion);
    if (!problems.empty()) {
        for (const std::string& line : problems)
            std::cout << line << "\n";
        std::cout << "La actualización " << patch << " NO da lo mismo por los dos caminos.\n";
        return 1;
    }
    std::size_t differences = 0;
    // Reached only with no problems from applyCompanion, which is what the use of the manifest
    // here relies on.
    for (const CompanionFile& file : applied.manifest->files)
        differences += file.way == CompanionWay::Difference ? 1 : 0;
    std::cout << "La actualización " << patch
              << " da lo mismo con el parche completo y con el de diferencias ("
              << applied.manifest->files.size() << " archivos, " << differences << " en diferencias).\n";
    return 0;
}

} // namespace

// Parses options in any position after the command, then picks the command by name and number of
// plain arguments. Both commands share one parser, so an option the chosen command does not use is
// accepted and has no effect.
int main(int argc, char** argv)
{
    kestrova::tools::useUtf8Console();
    const std::vector<std::string> args = kestrova::tools::toolArguments(argc, argv);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "--help" || command == "-h") {
        std::cout << usage;
        return 0;
    }
    Options options;
    std::vector<std::string> given;
    // Starts at 1 because args[0] is the command; toolArguments has already dropped the program
    // name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--clave" || arg == "--umbral" || arg == "--limite" || arg == "--trabajo") {
            if (i + 1 >= args.size())
                return usageError(arg + " necesita un valor");
            // Steps over the value so that the loop does not see it as an argument. The value is
            // taken as it stands, even if it begins with "--". When an option is repeated, the
            // last value stays.
            const std::string& value = args[++i];
            if (arg == "--clave") {
                options.key = pathFromUtf8(value);
            } else if (arg == "--trabajo") {
                options.work = pathFromUtf8(value);
            } else {
                const auto size = parseSize(value);
                if (!size)
                    return usageError(arg + " necesita un tamaño (como 1048576, 512K, 1M o 5G): " + value);
                (arg == "--umbral" ? options.threshold : options.limit) = *size;
            }
        } else if (arg.rfind("--", 0) == 0) {
            // Catches a mistyped option, which would otherwise count as a folder and lead to a
            // less clear error.
            return usageError("opción desconocida: " + arg);
        } else {
            given.push_back(arg);
        }
    }
    // A known command with the wrong number of arguments matches neither test and falls through to
    // the usage text below, with status 2.
    try {
        if (command == "crear" && given.size() == 3)
            return create(pathFromUtf8(given[0]), pathFromUtf8(given[1]), pathFromUtf8(given[2]), options);
        if (command == "comprobar" && given.size() == 2)
            return check(pathFromUtf8(given[0]), pathFromUtf8(given[1]), options);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    std::cerr << usage;
    return 2;
}
