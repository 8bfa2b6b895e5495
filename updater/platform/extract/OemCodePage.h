#pragma once

#include <string>
#include <string_view>

namespace kestrova::updater {

/// Bytes in the MS-DOS ("OEM") code page as UTF-8, as zip tools without
/// Unicode support store entry names: on Windows the system's OEM code page
/// (850 on Spanish Windows), elsewhere code page 437, the zip format's own.
/// Every byte decodes to some character, so no name is ever refused here.
std::string oemCodePageToUtf8(std::string_view bytes);

} // namespace kestrova::updater
