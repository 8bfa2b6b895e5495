// VersionPlan: what the server's version and the client's ask of an update check.
#include "VersionPlan.h"

#include <cstdint>

namespace kestrova::updater {

std::optional<std::int16_t> versionDifference(std::int16_t remote, std::int16_t local)
{
    const int difference = int{remote} - int{local};
    if (difference < INT16_MIN || difference > INT16_MAX)
        return std::nullopt;
    return static_cast<std::int16_t>(difference);
}

std::variant<VersionPlan, VersionRefusal> planVersions(std::string_view serverText, const VersionRead& local,
                                                       bool signedUpdates)
{
    // Patches are numbered from 1: a negative number names no published
    // version, and recording it would ask for "Parche-4.zip" on every start.
    const auto remote = parseVersionText(serverText);
    if (!remote || *remote < 0)
        return VersionRefusal{CheckOutcome::BadServerVersion, "No se pudo leer la versión del servidor.",
                              "Motivo: VEREXE.txt no contiene un número de versión."};

    if (!local.ok)
        return VersionRefusal{
            CheckOutcome::BadLocalVersion, "La versión local (INIT\\Update.ini) no es válida.", {}};

    // A signature proves who wrote a version file, not when: an older signed
    // file replayed by someone on the link must not take the client back.
    // Without signatures the operator may still roll a server back.
    if (signedUpdates && *remote < local.version)
        return VersionRefusal{CheckOutcome::OlderSignedVersion,
                              "La versión del servidor (" + std::to_string(*remote) +
                                  ") es anterior a la del cliente (" + std::to_string(local.version) +
                                  "); con actualizaciones firmadas no se vuelve atrás.",
                              {}};

    const auto difference = versionDifference(*remote, local.version);
    if (!difference)
        return VersionRefusal{CheckOutcome::VersionOutOfRange,
                              "La diferencia entre la versión local y la del servidor es demasiado grande.",
                              {}};
    return VersionPlan{local.version, *remote, *difference};
}

} // namespace kestrova::updater
