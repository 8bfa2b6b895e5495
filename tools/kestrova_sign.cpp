// kestrova-sign: the operator's side of signed patches.
#include "AtomicFile.h"
#include "PatchSignature.h"
#include "SecretFile.h"
#include "ToolArguments.h"
#include "ToolMessages.h"
#include "Utf8Path.h"
#include "WholeNumber.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kestrova::pathFromUtf8;
using kestrova::utf8FromPath;
using namespace kestrova::updater::signing;

namespace {

// Makes key pairs, signs files of the server folder and checks their signatures. For sign and
// verify, main first turns what the operator typed into names relative to that folder, because the
// signature covers the name as well as the bytes. The list is then handled one file at a time,
// going on past a failure, and the results are folded into exit status 0 or 1. A wrong command or
// a name outside the folder gives 2 before any key is read.
const char* const usage =
    "Uso:\n"
    "  kestrova-sign keygen <archivo-clave-privada>\n"
    "      Crea un par de claves. La clave privada se guarda en el archivo indicado\n"
    "      (solo legible por su dueño) y nunca se muestra. Imprime la línea\n"
    "      Clave_Publica=... para la sección [KORVEN] de INIT\\Config.ini.\n"
    "  kestrova-sign sign <archivo-clave-privada> <carpeta-del-servidor> <nombre>...\n"
    "                    [--caduca <días>] [--sin-longitud]\n"
    "      Firma cada <carpeta-del-servidor>/<nombre> y escribe <nombre>.sig a su lado.\n"
    "      <nombre> es la ruta relativa a Update_url: VEREXE.txt, update/Parche7.zip;\n"
    "      también vale con la carpeta delante (srv/update/Parche*.zip), pero nunca\n"
    "      un archivo fuera de la carpeta. Las opciones pueden ir en cualquier lugar\n"
    "      tras la carpeta y valen para todos los archivos.\n"
    "      Con --caduca la firma deja de valer pasados esos días (vuelva a firmar\n"
    "      VEREXE.txt antes): un VEREXE.txt viejo no puede repetirse para siempre.\n"
    "      La firma lleva la longitud del archivo, que el lanzador comprueba antes\n"
    "      de descargarlo: la descarga no pasa de ahí. Con --sin-longitud se\n"
    "      escribe la firma antigua, sin longitud, la única que aceptan los\n"
    "      lanzadores anteriores a ella.\n"
    "  kestrova-sign verify <clave-pública> <carpeta-del-servidor> <nombre>...\n"
    "      Comprueba cada <nombre> con su <nombre>.sig. <clave-pública> es el base64\n"
    "      o la línea Clave_Publica=... entera que imprimió keygen. Sale con 0 si\n"
    "      todas las firmas son válidas.\n"
    "\n"
    "Cada archivo firmado o comprobado da una línea; si alguno falla, se nombra y\n"
    "la salida es distinta de 0. Cada .sig se escribe entero o no se escribe.\n"
    "\n"
    "La firma (Ed25519ph, libsodium) cubre el nombre relativo, la longitud, un\n"
    "byte 0 y el contenido exacto del archivo, de modo que no sirve para otro\n"
    "número de parche; una segunda firma (Ed25519) cubre el nombre y la longitud.\n";

// Wall-clock seconds since the epoch. A steady clock would not do, because an expiry is written in
// one run and compared in a later one, perhaps on another machine.
std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const kestrova::tools::ToolMessages messages{"kestrova-sign", usage};

// Besides ending a command with 1, it is used for its message alone: the loops over files call it,
// ignore the result and go on.
int fail(const std::string& message)
{
    return messages.fail(message);
}

int usageError(const std::string& message)
{
    return messages.usageError(message);
}

// Writes the secret key to its file and prints the public one. The order matters: if the file
// cannot be written, no public key is shown, so the operator cannot hand out one whose secret half
// was not kept.
int keygen(const fs::path& secretFile)
{
    const KeyPair pair = generateKeyPair();
    std::string error;
    if (!kestrova::tools::writeSecretFile(
            secretFile, toBase64(pair.secretKey.data(), pair.secretKey.size()) + "\n", error))
        return fail(error);
    std::cout << "Clave_Publica=" << toBase64(pair.publicKey.data(), pair.publicKey.size()) << "\n";
    return 0;
}

// A name as the launcher asks for it below Update_url: relative, '/'-separated, a file's, without "..".
bool safeRelativeName(const std::string& name)
{
    const fs::path relative = pathFromUtf8(name);
    // A backslash is refused because Windows would read it as a separator, while the signed name
    // uses '/'. The root name test catches forms such as "C:file", which is not absolute and yet
    // leaves the folder.
    if (name.empty() || relative.is_absolute() || relative.has_root_name() ||
        name.find('\\') != std::string::npos)
        return false;
    // An empty part comes from a trailing slash, as in "update/", which names a folder and not a
    // file.
    for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty())
            return false;
    return true;
}

// The name below `folder` that `given` stands for: given relative to the
// folder, as the usage says; or a path from here (a shell's glob gives
// "srv/update/Parche1.zip" for the folder "srv", or an absolute path) that
// lies inside the folder. A text that is no name inside the folder is refused.
struct FolderName {
    // Relative to the folder and '/'-separated; this exact text goes into the signature.
    std::string name;
    std::string refusal; ///< why `given` is no name inside the folder; empty when it is
};

FolderName nameInFolder(const fs::path& folder, const std::string& given)
{
    // The filesystem calls below report through this instead of throwing, so an odd path ends in a
    // refusal or a later read error.
    std::error_code ec;
    const bool relativeForm = safeRelativeName(given);
    // The reading relative to the folder comes first: with folder "srv", "VEREXE.txt" means
    // srv/VEREXE.txt even if the current directory has a file of that name.
    if (relativeForm && fs::exists(folder / pathFromUtf8(given), ec))
        return {given, {}};
    // Both paths are made absolute and normalised as text, so they can be compared whatever form
    // they were typed in. From /home, "srv/update/Parche1.zip" becomes
    // /home/srv/update/Parche1.zip, and relative to /home/srv it is "update/Parche1.zip".
    const fs::path here = fs::absolute(pathFromUtf8(given), ec).lexically_normal();
    const fs::path root = fs::absolute(folder, ec).lexically_normal();
    const fs::path inside = here.lexically_relative(root);
    // A relative path starting with ".." lies outside, and "." is the folder itself, which is no
    // file.
    const bool within = !ec && !inside.empty() && *inside.begin() != ".." && inside != ".";
    if (within) {
        const std::u8string generic = inside.generic_u8string();
        const std::string name(generic.begin(), generic.end());
        // A text that could also be a name in the folder is taken as a path from here only if that
        // file exists. An absolute path has no second reading, so it passes even if the file is
        // missing, and the read reports that later.
        if (safeRelativeName(name) && (!relativeForm || fs::exists(here, ec)))
            return {name, {}};
    }
    // A name missing in the folder but standing here outside it means the file here.
    if (relativeForm && !(!within && fs::exists(here, ec)))
        return {given, {}}; // missing: said so when it is read
    return {{},
            "«" + given + "» no está dentro de la carpeta del servidor " + utf8FromPath(folder) +
                " (se admite un nombre relativo a ella, con '/' y sin '..', o una ruta que lleve dentro de "
                "ella)"};
}

// The names of `given` below `folder`; false, having said which, when any is not one.
bool namesInFolder(const fs::path& folder, const std::vector<std::string>& given,
                   std::vector<std::string>& names)
{
    // Goes through the whole list after a bad name, so the operator sees all the refusals in one
    // run. When this ends up false, names holds just the good ones and the callers do not use it.
    bool allFine = true;
    for (const std::string& text : given) {
        FolderName name = nameInFolder(folder, text);
        if (!name.refusal.empty()) {
            fail(name.refusal);
            allFine = false;
        } else {
            names.push_back(std::move(name.name));
        }
    }
    return allFine;
}

// As UTF-8 text, for messages; verifyOne turns it back into a path to read the file.
std::string sigFileOf(const fs::path& folder, const std::string& name)
{
    return utf8FromPath(folder / pathFromUtf8(name + ".sig"));
}

// Signs one file and writes its .sig, reporting success or failure in its own line. A false result
// lets sign count the failure and go on to the next file.
bool signOne(const SecretKey& key, const fs::path& folder, const std::string& name,
             std::optional<std::int64_t> expires, bool withLength)
{
    const fs::path file = folder / pathFromUtf8(name);
    std::optional<SignatureLine> line;
    // The two forms are built differently. With a length, signFileWithLength returns the whole
    // line; without one, the expiry goes in through signedName, and the line is put together here
    // with its length left empty.
    if (withLength) {
        line = signFileWithLength(key, name, file, expires);
    } else if (const auto signature = signFile(key, signedName(name, expires), file)) {
        line = SignatureLine{*signature, expires};
    }
    // Both branches leave the line empty on failure, so one message serves them.
    if (!line) {
        fail(name + ": no se puede leer " + utf8FromPath(file) + " (o cambió mientras se firmaba)");
        return false;
    }
    fs::path sigFile = file;
    sigFile += ".sig";
    std::string error;
    if (!kestrova::writeFileAtomically(sigFile, signatureLineText(*line), &error)) {
        fail(name + ": " + error);
        return false;
    }
    std::cout << "Firmado " << name << ": " << utf8FromPath(sigFile);
    // Absent in the form without length, so the output also shows which form was written.
    if (line->length)
        std::cout << " (" << *line->length << " bytes)";
    std::cout << "\n";
    return true;
}

// The key is read once, before the loop, so a bad key gives one error and not one for each file.
int sign(const fs::path& secretFile, const fs::path& folder, const std::vector<std::string>& names,
         std::optional<std::int64_t> expires, bool withLength)
{
    const auto secretText = kestrova::readWholeFile(secretFile);
    if (!secretText)
        return fail("no se puede leer la clave privada " + utf8FromPath(secretFile));
    const auto key = secretKeyFromBase64(*secretText);
    if (!key)
        return fail("la clave privada de " + utf8FromPath(secretFile) + " no es válida");
    int failed = 0;
    // A failure does not stop the rest; signatures already written stay valid.
    for (const std::string& name : names)
        failed += signOne(*key, folder, name, expires, withLength) ? 0 : 1;
    // With a single name the line from signOne has said it all, so the count is left out.
    if (failed > 0 && names.size() > 1)
        fail(std::to_string(failed) + " de " + std::to_string(names.size()) + " archivos sin firmar");
    return failed == 0 ? 0 : 1;
}

// Checks one file in the order read, parse, verify, expiry, with a message of its own for each
// failure, so that a missing signature is not confused with a wrong one.
bool verifyOne(const PublicKey& key, const fs::path& folder, const std::string& name)
{
    const fs::path file = folder / pathFromUtf8(name);
    const auto sigText = kestrova::readWholeFile(pathFromUtf8(sigFileOf(folder, name)));
    const auto line = sigText ? parseSignatureLine(*sigText) : std::nullopt;
    if (!sigText) {
        fail(name + ": falta su firma " + sigFileOf(folder, name));
        return false;
    }
    if (!line) {
        fail(name + ": la firma " + sigFileOf(folder, name) + " no es una línea de kestrova-sign");
        return false;
    }
    // Comes before the expiry test, so "FIRMA CADUCADA" is said only of a signature that otherwise
    // matches.
    if (!verifyFileLine(key, name, file, *line)) {
        fail("FIRMA INCORRECTA: " + name);
        return false;
    }
    // The expiry second itself already counts as expired. A line without an expiry skips this
    // test.
    if (line->expires && secondsNow() >= *line->expires) {
        fail("FIRMA CADUCADA: " + name);
        return false;
    }
    std::cout << "Firma correcta: " << name;
    if (line->length)
        std::cout << " (" << *line->length << " bytes)";
    std::cout << "\n";
    return true;
}

// Accepts the bare base64 or the whole line that keygen printed, since publicKeyBase64Of picks out
// the key first. One failing file is enough for status 1.
int verify(const std::string& publicKeyText, const fs::path& folder, const std::vector<std::string>& names)
{
    const auto key = publicKeyFromBase64(publicKeyBase64Of(publicKeyText));
    if (!key)
        return fail("la clave pública no es válida (se espera el base64 o la línea Clave_Publica=... "
                    "que imprimió keygen)");
    int failed = 0;
    for (const std::string& name : names)
        failed += verifyOne(*key, folder, name) ? 0 : 1;
    return failed == 0 ? 0 : 1;
}

} // namespace

// Each command has its own argument count; anything that fits none of them ends at the usage text
// with status 2.
int main(int argc, char** argv)
{
    kestrova::tools::useUtf8Console();
    const std::vector<std::string> args = kestrova::tools::toolArguments(argc, argv);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "--help" || command == "-h") {
        std::cout << usage;
        return 0;
    }
    if (command == "keygen" && args.size() == 2)
        return keygen(pathFromUtf8(args[1]));
    // verify takes no options, so everything after the folder is a name.
    if (command == "verify" && args.size() >= 4) {
        const fs::path folder = pathFromUtf8(args[2]);
        std::vector<std::string> names;
        if (!namesInFolder(folder, {args.begin() + 3, args.end()}, names))
            return 2;
        return verify(args[1], folder, names);
    }
    if (command == "sign" && args.size() >= 4) {
        std::optional<std::int64_t> expires;
        bool withLength = true;
        std::vector<std::string> given;
        // Starts after the command, key file and folder. In "sign clave srv --caduca 30
        // VEREXE.txt" the loop takes 30 as the value of the option and keeps VEREXE.txt as the one
        // name.
        for (std::size_t i = 3; i < args.size(); ++i) {
            if (args[i] == "--sin-longitud") {
                // A repeated option is refused; for --caduca this avoids guessing which of two
                // periods was meant.
                if (!withLength)
                    return usageError("--sin-longitud dado dos veces");
                withLength = false;
            } else if (args[i] == "--caduca") {
                if (expires)
                    return usageError("--caduca dado dos veces");
                if (i + 1 >= args.size())
                    return usageError("--caduca necesita un número de días (1 a 99999)");
                const std::string& days = args[++i];
                const auto count = kestrova::parseDigits<std::int64_t>(days);
                // Five characters cap the value at 99999 and also refuse padded forms such as
                // "000030". Zero is refused because such a signature would have expired at once.
                if (days.size() > 5 || !count || *count < 1)
                    return usageError("--caduca necesita un número de días (1 a 99999): " + days);
                // 30 days add 2592000 seconds. The time is taken once here, so all the files of a
                // run share the same expiry.
                expires = secondsNow() + *count * 86400;
            } else if (args[i].rfind("--", 0) == 0) {
                return usageError("opción desconocida: " + args[i]);
            } else {
                given.push_back(args[i]);
            }
        }
        // Possible although there were four arguments, as in "sign clave srv --sin-longitud".
        if (given.empty())
            return usageError("falta el nombre de al menos un archivo que firmar");
        const fs::path folder = pathFromUtf8(args[2]);
        std::vector<std::string> names;
        // Every name is checked before anything is signed.
        if (!namesInFolder(folder, given, names))
            return 2;
        return sign(pathFromUtf8(args[1]), folder, names, expires, withLength);
    }
    std::cerr << usage;
    return 2;
}
