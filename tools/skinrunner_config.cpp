// Writes and shows the configuration trailer that skinrunner reads from its own executable.
#include "AsciiText.h"
#include "AtomicFile.h"
#include "ConfigTrailer.h"
#include "GameCommandLine.h"
#include "PropertyBlock.h"
#include "ToolArguments.h"
#include "Utf8Path.h"
#include "WholeNumber.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::launcher;
using kestrova::pathFromUtf8;
using kestrova::utf8FromPath;

namespace {

// A raw string, so the backslashes of the examples are printed as they stand. Help that was asked
// for goes to stdout with 0; usage() sends the same text to stderr with 2.
constexpr const char* kHelp = R"(Uso:
  skinrunner-config write <ejecutable> nombre=valor [nombre=valor ...]
  skinrunner-config show <ejecutable>

write   sustituye la configuración que lleva al final <ejecutable> por
        exactamente las entradas dadas (la anterior se descarta, no se mezcla).
        La imagen del programa que va delante se conserva byte a byte, así que
        el archivo sigue funcionando; se sustituye de una vez y conserva sus
        permisos. Una runstring con la que skinrunner no podría iniciar el
        juego se rechaza, diciendo por qué, y el archivo queda como estaba.
show    muestra las entradas, una "nombre=valor" por línea, en la misma
        notación que acepta write. Sale con 1 si el archivo no lleva una
        configuración legible.

Valores:
  nombre=texto     una entrada de texto (UTF-8 en la línea de órdenes, guardada en UTF-16LE)
  nombre=#45210    una entrada numérica (entero de 32 bits con signo, decimal, "-" opcional)
  nombre=##texto   una entrada de texto que empieza por "#" (aquí "#texto")

Los nombres se guardan en minúsculas; skinrunner los encuentra sin mirar
mayúsculas. skinrunner lee Lpage, Rpage, RunString, SitioWeb y Foro; las
demás entradas (p. ej. serverip, port) viajan con ellas. El hash de 32 bits
de cada nombre es FNV-1a sobre los bytes UTF-16LE del nombre en minúsculas;
skinrunner no lo mira.

RunString es la línea del juego: "\" y el programa, relativo a la carpeta
de skinrunner, hasta el primer espacio (sin comillas ni espacios en su
nombre), y luego los argumentos, separados como en Windows.

Ejemplo:
  skinrunner-config write skinrunner \
    lpage=http://www.example.com/noticias.html \
    rpage=http://www.example.com/eventos.html \
    "runstring=\Juego.exe play.example.com 45210" \
    sitioweb=http://www.example.com/ foro=http://foro.example.com/ \
    serverip=play.example.com port=#45210
)";

int usage()
{
    std::cerr << kHelp;
    return 2;
}

// Splits at the first '=', so a value may hold more of them: foro=a=b gives the name foro and the
// value a=b. On false, error is set and entry is not to be used, since its name may already be
// filled in.
bool parseEntry(const std::string& argument, PropertyEntry& entry, std::string& error)
{
    const auto equals = argument.find('=');
    // An empty name is refused; an empty value is not, so foro= stores an empty text.
    if (equals == std::string::npos || equals == 0) {
        error = "se espera nombre=valor, no «" + argument + "»";
        return false;
    }
    entry.name = argument.substr(0, equals);
    const std::string value = argument.substr(equals + 1);
    // The longer prefix is tested first, or ##texto would be taken for a number and refused.
    // Dropping one # leaves the text #texto, while #45210 goes on to the numeric branch and is
    // stored as 45210.
    if (value.rfind("##", 0) == 0) {
        entry.value = value.substr(1);
    } else if (value.rfind('#', 0) == 0) {
        const auto number = kestrova::parseWholeNumber<std::int32_t>(std::string_view(value).substr(1));
        if (!number) {
            error =
                "«" + value + "» no es un entero de 32 bits (escriba ##... para un texto que empiece por #)";
            return false;
        }
        entry.value = *number;
    } else {
        entry.value = value;
    }
    return true;
}

// Why skinrunner could not start the game with the run string among
// `entries`; empty when it can, or when there is none (said as a warning:
// a trailer may be written in steps, or for a test).
std::string runStringProblem(const std::vector<PropertyEntry>& entries)
{
    // The first entry with that name decides, in whatever case it is written; a later one is not
    // looked at.
    for (const auto& entry : entries) {
        if (!kestrova::equalsIgnoringAsciiCase(entry.name, "RunString"))
            continue;
        // A number is answered here, because std::get<std::string> below would throw on it.
        if (const auto* number = std::get_if<std::int32_t>(&entry.value))
            return "es un número (#" + std::to_string(*number) +
                   "), y debe ser el texto de la línea del juego";
        // The qualification is needed: inside this function the plain name finds the function
        // itself, which takes entries and not a text.
        return kestrova::launcher::runStringProblem(std::get<std::string>(entry.value));
    }
    std::cerr << "skinrunner-config: aviso: no hay runstring; skinrunner no podrá iniciar el juego\n";
    return {};
}

// The reverse of parseEntry(), so a shown line can be given back to write: 45210 becomes #45210,
// the text #texto becomes ##texto, and other text stays as it is.
std::string formatValue(const PropertyEntry& entry)
{
    if (const auto* number = std::get_if<std::int32_t>(&entry.value))
        return "#" + std::to_string(*number);
    const auto& text = std::get<std::string>(entry.value);
    return text.rfind('#', 0) == 0 ? "#" + text : text;
}

int show(const fs::path& file)
{
    // Tested apart, so that a missing file or a folder gets another message than a program without
    // a trailer; both end with 1.
    if (!fs::is_regular_file(file)) {
        std::cerr << "skinrunner-config: no se puede leer " << utf8FromPath(file) << "\n";
        return 1;
    }
    const PropertyBlock block = ReadConfigTrailer(file);
    if (block.empty()) {
        std::cerr << "skinrunner-config: " << utf8FromPath(file) << " no lleva una configuración legible\n";
        return 1;
    }
    for (const auto& entry : block.entries)
        std::cout << entry.name << "=" << formatValue(entry) << "\n";
    return 0;
}

// Nothing on disk changes before writeFileAtomically(): the entries are parsed, checked and packed
// first (exit 2 on a mistake), then the file is read and its new bytes are built in memory (exit 1
// on a failure from there on).
int write(const fs::path& file, const std::vector<std::string>& assignments)
{
    std::vector<PropertyEntry> entries;
    for (const auto& assignment : assignments) {
        PropertyEntry entry;
        std::string error;
        if (!parseEntry(assignment, entry, error)) {
            std::cerr << "skinrunner-config: " << error << "\n";
            return 2;
        }
        entries.push_back(std::move(entry));
    }
    if (const std::string problem = runStringProblem(entries); !problem.empty()) {
        std::cerr << "skinrunner-config: runstring rechazada: " << problem << "\n";
        return 2;
    }
    std::string error;
    const auto block = buildPropertyBlock(entries, &error);
    if (!block) {
        std::cerr << "skinrunner-config: " << error << "\n";
        return 2;
    }

    std::error_code ec;
    // Taken before the file is replaced, to be put back afterwards.
    const auto permissions = fs::status(file, ec).permissions();
    // A path that is not a regular file and a failed read both end as an empty optional, so one
    // message serves both.
    const auto original = fs::is_regular_file(file, ec) ? kestrova::readWholeFile(file) : std::nullopt;
    if (!original) {
        std::cerr << "skinrunner-config: no se puede leer " << utf8FromPath(file) << "\n";
        return 1;
    }
    const auto result = replaceConfigTrailer(*original, *block);
    if (!result) {
        std::cerr << "skinrunner-config: " << utf8FromPath(file)
                  << " es demasiado grande para llevar la configuración\n";
        return 1;
    }
    if (!kestrova::writeFileAtomically(file, *result, &error)) {
        std::cerr << "skinrunner-config: " << error << "\n";
        return 1;
    }
    // The replaced file may lack the old mode, such as the executable bit on Linux, without which
    // skinrunner could not be started. If this step fails the exit code is 1, although the new
    // configuration is already written.
    fs::permissions(file, permissions, fs::perm_options::replace, ec);
    if (ec) {
        std::cerr << "skinrunner-config: no se pueden devolver sus permisos a " << utf8FromPath(file) << ": "
                  << ec.message() << "\n";
        return 1;
    }
    std::cout << (entries.size() == 1 ? "escrita 1 entrada en "
                                      : "escritas " + std::to_string(entries.size()) + " entradas en ")
              << utf8FromPath(file) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    kestrova::tools::useUtf8Console();
    const std::vector<std::string> args = kestrova::tools::toolArguments(argc, argv);
    if (args.empty())
        return usage();
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return 0;
    }
    // Surplus arguments are not ignored: show with another count falls through to usage().
    if (args[0] == "show" && args.size() == 2)
        return show(pathFromUtf8(args[1]));
    // With just the file named, the range is empty and write() gets no entries, which brings the
    // warning about the missing runstring.
    if (args[0] == "write" && args.size() >= 2)
        return write(pathFromUtf8(args[1]), {args.begin() + 2, args.end()});
    return usage();
}
