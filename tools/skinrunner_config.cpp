// Writes and shows the configuration trailer that skinrunner reads from its own executable.
#include "AtomicFile.h"
#include "ConfigTrailer.h"
#include "PropertyBlock.h"
#include "WholeNumber.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::launcher;

namespace {

constexpr const char* kHelp = R"(usage:
  skinrunner-config write <executable> name=value [name=value ...]
  skinrunner-config show <executable>

write   replaces the configuration trailer of <executable> with exactly the
        given entries (an existing trailer is dropped, not merged). The program
        image in front of the trailer is kept byte for byte, so the file still
        runs; the file is replaced atomically and keeps its permissions.
show    prints the entries of the trailer, one "name=value" a line, in the
        same notation that write accepts. Exits with 1 when the file has no
        usable trailer.

Values:
  name=text      a text entry (UTF-8 on the command line, stored as UTF-16LE)
  name=#45210    an integer entry (32-bit signed, decimal, optional "-")
  name=##text    a text entry whose text begins with "#" (here "#text")

Names are stored in lower case; skinrunner finds them without regard to case.
skinrunner reads Lpage, Rpage, RunString, SitioWeb and Foro; other entries
(e.g. serverip, port) are carried along. Each entry's 32-bit name hash is
FNV-1a over the UTF-16LE bytes of the lower-case name; skinrunner ignores it.

Example:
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

bool parseEntry(const std::string& argument, PropertyEntry& entry, std::string& error)
{
    const auto equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "expected name=value, got '" + argument + "'";
        return false;
    }
    entry.name = argument.substr(0, equals);
    const std::string value = argument.substr(equals + 1);
    if (value.rfind("##", 0) == 0) {
        entry.value = value.substr(1);
    } else if (value.rfind('#', 0) == 0) {
        const auto number = kestrova::parseWholeNumber<std::int32_t>(std::string_view(value).substr(1));
        if (!number) {
            error = "'" + value + "' is not a 32-bit integer (write ##... for text beginning with #)";
            return false;
        }
        entry.value = *number;
    } else {
        entry.value = value;
    }
    return true;
}

std::string formatValue(const PropertyEntry& entry)
{
    if (const auto* number = std::get_if<std::int32_t>(&entry.value))
        return "#" + std::to_string(*number);
    const auto& text = std::get<std::string>(entry.value);
    return text.rfind('#', 0) == 0 ? "#" + text : text;
}

int show(const fs::path& file)
{
    if (!fs::is_regular_file(file)) {
        std::cerr << "skinrunner-config: cannot read " << file.string() << "\n";
        return 1;
    }
    const PropertyBlock block = ReadConfigTrailer(file);
    if (block.empty()) {
        std::cerr << "skinrunner-config: " << file.string() << " has no usable configuration trailer\n";
        return 1;
    }
    for (const auto& entry : block.entries)
        std::cout << entry.name << "=" << formatValue(entry) << "\n";
    return 0;
}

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
    std::string error;
    const auto block = buildPropertyBlock(entries, &error);
    if (!block) {
        std::cerr << "skinrunner-config: " << error << "\n";
        return 2;
    }

    std::error_code ec;
    const auto permissions = fs::status(file, ec).permissions();
    const auto original = fs::is_regular_file(file, ec) ? kestrova::readWholeFile(file) : std::nullopt;
    if (!original) {
        std::cerr << "skinrunner-config: cannot read " << file.string() << "\n";
        return 1;
    }
    const auto result = replaceConfigTrailer(*original, *block);
    if (!result) {
        std::cerr << "skinrunner-config: " << file.string() << " is too large for a trailer\n";
        return 1;
    }
    if (!kestrova::writeFileAtomically(file, *result, &error)) {
        std::cerr << "skinrunner-config: " << error << "\n";
        return 1;
    }
    fs::permissions(file, permissions, fs::perm_options::replace, ec);
    if (ec) {
        std::cerr << "skinrunner-config: cannot restore the permissions of " << file.string() << ": "
                  << ec.message() << "\n";
        return 1;
    }
    std::cout << "wrote " << entries.size() << " entries to " << file.string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return 0;
    }
    if (args[0] == "show" && args.size() == 2)
        return show(args[1]);
    if (args[0] == "write" && args.size() >= 2)
        return write(args[1], {args.begin() + 2, args.end()});
    return usage();
}
