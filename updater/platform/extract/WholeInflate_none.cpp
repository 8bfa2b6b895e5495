/*
 * Decodes nothing: every method is refused, so a caller that asks decodes() first reads the entry
 * another way.
 */
#include "WholeInflate.h"

namespace kestrova::updater {

struct WholeInflate::Decoder {};

WholeInflate::WholeInflate() = default;

WholeInflate::~WholeInflate() = default;

bool WholeInflate::decodes(std::uint16_t) const
{
    return false;
}

bool WholeInflate::decode(std::uint16_t, std::string_view, std::uint64_t, std::uint32_t, std::string&)
{
    return false;
}

} // namespace kestrova::updater
