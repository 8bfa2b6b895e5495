// INIT\Config.ini is written by hand by server operators and read at every start.
#include "IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using kestrova::updater::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::fromBytes(bytes);
    // Reading and writing back an untouched file changes no byte of it.
    if (ini.toBytes() != bytes)
        std::abort();
    (void)ini.value("KORVEN", "Update_url");
    (void)ini.value("BOTONES", "Url_Foro");
    // A value written is the value read, and the rest of the file still parses.
    if (ini.setValue("KORVEN", "Clave_Publica", "abc DEF=")) {
        if (ini.value("korven", "clave_publica") != std::optional<std::string>("abc DEF="))
            std::abort();
        const IniFile again = IniFile::fromBytes(ini.toBytes());
        if (again.value("KORVEN", "Clave_Publica") != std::optional<std::string>("abc DEF="))
            std::abort();
    }
    ini.removeSection("BOTONES");
    (void)ini.toBytes();
    return 0;
}
