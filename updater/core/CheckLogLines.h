// The update check's log: its colours and the lines it builds from numbers.
#pragma once

#include "UpdateInterfaces.h"

#include <cstdint>
#include <string>

namespace kestrova::updater {

/// The colours of the update check's lines in the status log.
namespace logColour {
inline constexpr LogColour white{255, 255, 255};
inline constexpr LogColour pink{255, 100, 200};
inline constexpr LogColour grey{200, 200, 200};
inline constexpr LogColour yellow{255, 255, 0};
inline constexpr LogColour green{0, 255, 0};
inline constexpr LogColour red{255, 0, 0};
inline constexpr LogColour reason{255, 150, 150}; ///< the line under a red one that says why
inline constexpr LogColour amber{255, 190, 0};    ///< retries, repairs, what a killed run left
} // namespace logColour

/// The caption of the check's message boxes.
inline const std::string kApplicationTitle = "Kestrova Launcher";

/// The red line of a download that broke for good.
inline const std::string kConnectionLost = "Error en la conexión, descarga abortada.";

/// The line shown before each download: "Actualización 2 de 5", counting
/// the patches this check fetches.
std::string patchCountLine(int position, int count);

/// The red line of a patch whose file on the server is not the one its
/// signature describes (longer or shorter than the signed length), followed
/// by what became of it: "El archivo de la actualización 7 en el servidor no
/// coincide con su firma; descarga abortada."
std::string serverFileMismatch(std::int16_t patch, const std::string& consequence);

/// The relative address of patch N on the server: "update/Parche" N ".zip".
std::string patchUrlName(std::int16_t patch);

} // namespace kestrova::updater
