/*
 * Takes the launcher's run string apart into program and arguments, explains in Spanish why one is
 * unusable, and joins program and arguments back into a Windows command line. The splitter and the
 * quoter are a matched pair: what quoteWindowsArgument writes, splitWindowsArguments must read
 * back unchanged, so a change to one rule needs its counterpart. runStringProblem measures the
 * program part with the same blank test as splitRunString, so both agree on where the arguments
 * begin.
 */
#include "GameCommandLine.h"

namespace kestrova::launcher {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// Only the run string is searched for a blank, so blanks in the folder do no harm. The two parts
// are joined with no separator added: folder "C:\Mis Juegos" and run string "\Juego.exe -w 1" give
// end = 10, program "C:\Mis Juegos\Juego.exe" and arguments "-w" and "1".
GameCommandLine splitRunString(std::string_view applicationFolder, std::string_view runString)
{
    std::size_t end = 0;
    while (end < runString.size() && !isBlank(runString[end]))
        ++end;
    GameCommandLine line;
    line.program = std::string(applicationFolder) + std::string(runString.substr(0, end));
    line.arguments = splitWindowsArguments(runString.substr(end));
    return line;
}

std::string runStringProblem(std::string_view runString)
{
    // Also guards the front() calls below, which need a non-empty string.
    if (runString.find_first_not_of(" \t") == std::string_view::npos)
        return "la línea de ejecución está vacía: debe nombrar el programa del juego, p. ej. \\Juego.exe";
    if (runString.front() != '\\' && runString.front() != '/')
        return "la línea de ejecución debe empezar por \\ y el programa del juego (\\Juego.exe): lo que "
               "sigue se pega a la carpeta del lanzador, y sin \\ se buscaría un archivo junto a ella, no "
               "dentro";
    std::size_t end = 0;
    while (end < runString.size() && !isBlank(runString[end]))
        ++end;
    const std::string_view program = runString.substr(0, end);
    // The string is known to start with a separator, so one is found; "\bin\" leaves an empty last
    // part and is refused as a folder.
    const std::string_view last = program.substr(program.find_last_of("\\/") + 1);
    if (last.empty() || last == "." || last == "..")
        return "el programa «" + std::string(program) + "» nombra una carpeta, no el programa del juego";
    for (const char c : program) {
        // Unsigned, so that the bytes of accented UTF-8 letters, 0x80 and above, do not turn
        // negative and pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"')
            return "el programa «" + std::string(program) +
                   "» lleva comillas: el programa llega hasta el primer espacio y no se quitan comillas, "
                   "así que su nombre no puede llevar comillas ni espacios";
        if (byte < 0x20 || std::string_view("<>|?*:").find(c) != std::string_view::npos)
            return "el programa «" + std::string(program) + "» lleva un carácter que ningún nombre de " +
                   "archivo de Windows admite (< > : \" | ? * o un carácter de control)";
    }
    bool quoteLeftOpen = false;
    // Split only for the flag; the arguments themselves are dropped.
    splitWindowsArguments(runString.substr(end), quoteLeftOpen);
    if (quoteLeftOpen)
        return "los argumentos dejan unas comillas sin cerrar: el último argumento se tragaría el resto de "
               "la línea";
    return {};
}

std::vector<std::string> splitWindowsArguments(std::string_view text)
{
    bool quoteLeftOpen = false;
    return splitWindowsArguments(text, quoteLeftOpen);
}

std::vector<std::string> splitWindowsArguments(std::string_view text, bool& quoteLeftOpen)
{
    std::vector<std::string> arguments;
    quoteLeftOpen = false;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i >= text.size())
            break;
        std::string argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes. An opening quote alone has already
        // started an argument, so "" yields an empty one.
        while (i < text.size() && (quoted || !isBlank(text[i]))) {
            if (text[i] == '\\') {
                std::size_t slashes = 0;
                while (i < text.size() && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes before a quote count in pairs. Two and a quote give one backslash,
                // and the quote is left for the next round to open or close quoting; three and a
                // quote give one backslash and a literal quote, consumed here.
                if (i < text.size() && text[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (text[i] == '"') {
                // Quoting stays on after a doubled quote, so "a""b c" is the single argument a"b
                // c.
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(text[i]);
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
        // Overwritten for each argument, yet the last value is enough: inside quotes the loop
        // above stops only at the end of the text.
        quoteLeftOpen = quoted;
    }
    return arguments;
}

std::string quoteWindowsArgument(std::string_view argument)
{
    // An empty argument must take the quoted path, or it would vanish between the blanks of the
    // line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t slashes = 0;
    // The run of backslashes is held back until the next character shows how to write it: one
    // backslash before a quote becomes three (2 * 1 + 1), one before a letter stays one.
    for (const char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are doubled only where a quote follows them.
        quoted.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        quoted.push_back(c);
    }
    // The closing quote follows these, so they are doubled too: "Mis Juegos\" ends in two
    // backslashes, and an undoubled one would turn the closing quote into a literal.
    quoted.append(2 * slashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string buildWindowsCommandLine(std::string_view program, const std::vector<std::string>& arguments)
{
    // The program name is read up to the next quote without escapes, so no quoting rule applies inside it.
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& argument : arguments)
        line += " " + quoteWindowsArgument(argument);
    return line;
}

} // namespace kestrova::launcher
