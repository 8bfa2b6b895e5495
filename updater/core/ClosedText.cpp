// The texts the programs write for themselves, line by line, closed by "fin <n>".
#include "ClosedText.h"

#include "WholeNumber.h"

namespace kestrova::updater {

namespace {

constexpr std::string_view closing = "fin ";

} // namespace

// The lines are views into `text`, which must outlive the result. The closing number is returned
// but not compared with the number of lines; that is left to the caller.
std::optional<ClosedText> closedLines(std::string_view text)
{
    ClosedText whole;
    bool closed = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Once closed, even an empty line after "fin 3" refuses the whole text.
        if (end == std::string_view::npos || closed)
            return std::nullopt; // a line cut short, or something after the closing line
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // A content line that begins with "fin " would be taken for the closing one, so writers
        // must not produce it.
        if (line.starts_with(closing)) {
            const auto count = parseDigits<std::uint64_t>(line.substr(closing.size()));
            if (!count)
                return std::nullopt;
            whole.count = *count;
            closed = true;
        } else {
            whole.lines.push_back(line);
        }
    }
    if (!closed)
        return std::nullopt;
    return whole;
}

bool isSha256Hex(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// With a count of 3, "a", "b", "c", "d" split by tabs give "a", "b" and "c", tab, "d" as one
// field. A count of 1 returns the line whole.
std::vector<std::string_view> tabFields(std::string_view line, std::size_t count)
{
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            return {};
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

} // namespace kestrova::updater
