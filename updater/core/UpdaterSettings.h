#pragma once

#include <string>

namespace kestrova::updater {

/// The updater's settings record, filled once at start from INIT\Config.ini.
/// Each member keeps the name of the hidden field that held it in the original
/// window and starts as "Text1", which is what a missing or empty key leaves.
struct UpdaterSettings {
    std::string INI_Update_url = "Text1";
    std::string INI_Noticia_izquierda = "Text1";
    std::string INI_Noticia_derecha = "Text1";
    std::string INI_Nombre_Main = "Text1";
    std::string INI_Url_Web = "Text1";
    std::string INI_Url_Facebook = "Text1";
    std::string INI_Url_Foro = "Text1";
};

}  // namespace kestrova::updater
