#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrova {

/// A settings value as skinrunner passes it around: empty, a 32-bit signed
/// number or a text, with the ordinary conversions between them.
class TaggedValue {
public:
    TaggedValue() = default;
    TaggedValue(std::int32_t number) : m_value(number) {}
    TaggedValue(std::string text) : m_value(std::move(text)) {}
    TaggedValue(const char* text) : m_value(std::string(text)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isNumber() const { return std::holds_alternative<std::int32_t>(m_value); }
    bool isText() const { return std::holds_alternative<std::string>(m_value); }

    /// The number held; only meaningful when isNumber().
    std::int32_t number() const { return isNumber() ? std::get<std::int32_t>(m_value) : 0; }

    /// Empty gives "", a number its decimal text, a text itself.
    std::string toText() const;

    /// Empty gives 0, a number itself, a text its parsed number; nothing when
    /// the text is not a number (an empty text included).
    std::optional<double> toNumber() const;

    /// toNumber() rounded to the nearest whole number (halves to the even
    /// one); nothing when it does not fit.
    std::optional<std::int32_t> toInt32() const;
    std::optional<std::int16_t> toInt16() const;

    bool operator==(const TaggedValue&) const = default;

private:
    std::variant<std::monostate, std::int32_t, std::string> m_value;
};

/// A decimal number as a person types it: optional blanks around it, an
/// optional sign, digits with an optional '.' fraction and exponent.
std::optional<double> parseDecimalNumber(std::string_view text);

} // namespace kestrova
