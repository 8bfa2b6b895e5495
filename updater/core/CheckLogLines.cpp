// The update check's log: its colours and the lines it builds from numbers.
#include "CheckLogLines.h"

namespace kestrova::updater {

std::string patchCountLine(int position, int count)
{
    return "Actualización " + std::to_string(position) + " de " + std::to_string(count);
}

std::string serverFileMismatch(std::int16_t patch, const std::string& consequence)
{
    return "El archivo de la actualización " + std::to_string(patch) +
           " en el servidor no coincide con su firma; " + consequence + ".";
}

std::string patchUrlName(std::int16_t patch)
{
    return "update/Parche" + std::to_string(patch) + ".zip";
}

} // namespace kestrova::updater
