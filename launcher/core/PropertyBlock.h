#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::launcher {

/// Value type codes of a property block entry.
inline constexpr std::uint16_t kTextType = 8;
inline constexpr std::uint16_t kIntegerType = 3;

/// Signature of a property block (bytes 93 B2 00 00).
inline constexpr std::uint32_t kPropertyBlockSignature = 0x0000B293;

/// One named value of a property block; text is held as UTF-8.
struct PropertyEntry {
    std::string name;
    std::variant<std::string, std::int32_t> value;

    std::uint16_t typeCode() const
    {
        return std::holds_alternative<std::string>(value) ? kTextType : kIntegerType;
    }
    bool operator==(const PropertyEntry&) const = default;
};

/// The entries of one block in file order. Entries of types the launcher does
/// not know are not kept.
struct PropertyBlock {
    std::vector<PropertyEntry> entries;

    bool empty() const { return entries.empty(); }
    bool operator==(const PropertyBlock&) const = default;
};

/// Parses the bytes of a property block. Anything damaged (bad signature, a
/// total length beyond `bytes`, an entry running past the block) yields an
/// empty block. A link that does not lead past the end of its own entry
/// ends the walk, so entries never overlap and the parse is linear in the
/// size of the block.
PropertyBlock parsePropertyBlock(std::string_view bytes);

/// The value of the first entry whose name equals `name` without regard to
/// letter case: text unchanged, an integer as its decimal digits; empty text
/// when no entry matches.
std::string ReadConfigValue(const PropertyBlock& block, std::string_view name);

/// Builds the bytes of a property block in the shipped layout: names stored in
/// lower case, each entry padded to a multiple of 4 and linked to the next,
/// the last one linked back to the first. Fails (and says why in `error`) for
/// an empty name or a name or text too long for its length field.
std::optional<std::string> buildPropertyBlock(const std::vector<PropertyEntry>& entries,
                                              std::string* error = nullptr);

/// The 32-bit name hash written into new blocks: FNV-1a over the UTF-16LE bytes
/// of the lower-case name. Readers ignore it.
std::uint32_t propertyNameHash(std::string_view name);

/// Letter case folding used both for lookups and for stored names (ASCII and
/// the Latin-1 letters, enough for the Spanish names in use).
std::u16string foldCase(std::u16string text);

} // namespace kestrova::launcher
