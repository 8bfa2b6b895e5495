#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace kestrova::testing {

/// Bytes that do not compress, the same for the same seed.
inline std::string randomBytes(std::size_t size, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

} // namespace kestrova::testing
