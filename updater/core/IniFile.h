#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// An INI file held line by line, so that a change rewrites only the lines it
/// concerns and keeps every other line, comment and line ending as it was.
///
/// Reading rules: a section starts at a line "[name]"; a key is a line
/// "name=value"; lines starting with ';' or '#' are comments. Section and key
/// names match without regard to ASCII letter case; blanks around names and
/// values are ignored; a value in matching double quotes loses them. Where a
/// name appears twice, the first one counts. A UTF-8 byte-order mark is skipped
/// and kept; a file that is not valid UTF-8 is read as Windows-1252 and written
/// back in it while every character fits. All text in and out is UTF-8.
class IniFile {
public:
    /// Longest value a read returns, in characters; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 254;

    enum class Encoding { Utf8, Windows1252 };

    /// Parses the bytes of a file as stored on disk. Never fails.
    static IniFile fromBytes(std::string_view bytes);

    /// Reads a file. An absent file gives an empty IniFile; a file that exists
    /// but cannot be read gives nothing, so that a write never replaces it.
    static std::optional<IniFile> load(const std::filesystem::path& file);

    /// The value of a key, blanks and matching quotes removed, not shortened;
    /// nothing when the section or key is absent.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;

    /// Sets a key, adding the section and the key when absent. Returns false,
    /// changing nothing, when a name is empty or the section, key or value could
    /// not be stored on its own line (line breaks, NUL, a key with '=' or one
    /// that would read as a section or a comment).
    bool setValue(std::string_view section, std::string_view key, std::string_view value);
    /// Removes the key from the section. Returns whether anything was removed.
    bool removeKey(std::string_view section, std::string_view key);
    /// Removes the section with its keys and comments, up to the next section.
    /// Returns whether anything was removed.
    bool removeSection(std::string_view section);

    /// The file's bytes: its byte-order mark, its encoding and its line endings.
    std::string toBytes() const;
    Encoding encoding() const { return m_encoding; }
    bool hasByteOrderMark() const { return m_hasByteOrderMark; }

    // Whole-file operations as the programs use them: each reads the file
    // afresh, and each write replaces the file atomically.

    /// The value of a key cut to kMaxValueLength characters, or `defaultValue`
    /// when the file, section or key is missing or the value is empty.
    static std::string readString(const std::filesystem::path& file, std::string_view section,
                                  std::string_view key, std::string_view defaultValue);
    /// Writes a key, creating the file, the section and the key as needed.
    static bool writeString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                            std::string_view value, std::string* error = nullptr);
    /// Removes a key. A missing file, section or key is no error and writes nothing.
    static bool deleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string* error = nullptr);
    /// Removes a section. A missing file or section is no error and writes nothing.
    static bool deleteSection(const std::filesystem::path& file, std::string_view section,
                              std::string* error = nullptr);

private:
    struct Line {
        std::string text;   ///< UTF-8, without its line ending
        std::string ending; ///< "\r\n", "\n" or empty for a last line without one
    };
    struct SectionRange {
        std::size_t header; ///< index of the "[name]" line
        std::size_t end;    ///< index of the next section's header, or the line count
    };

    std::optional<SectionRange> findSection(std::string_view section, std::size_t from = 0) const;
    std::optional<std::size_t> findKey(const SectionRange& range, std::string_view key) const;
    std::string newLineEnding() const;
    void insertLine(std::size_t at, std::string text);

    std::vector<Line> m_lines;
    Encoding m_encoding = Encoding::Utf8;
    bool m_hasByteOrderMark = false;
};

} // namespace kestrova::updater
