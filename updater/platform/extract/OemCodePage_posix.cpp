/*
 * Hands the bytes unchanged to the shared code page 437 decoder.
 */
#include "OemCodePage.h"

#include "TextEncoding.h"

namespace kestrova::updater {

std::string oemCodePageToUtf8(std::string_view bytes)
{
    return codePage437ToUtf8(bytes);
}

} // namespace kestrova::updater
