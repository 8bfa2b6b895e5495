#pragma once

#include "MirroredTransfer.h"
#include "UpdateCheck.h"
#include "UpdateInterfaces.h"
#include "UpdaterSettings.h"

#include <memory>
#include <string_view>

namespace kestrova::updater {

/// The decimal separator of the sizes in the download label: the one of the
/// player's own locale (the system's regional settings, not a default the
/// program may have set for itself), or "." when that is not one ASCII
/// character the label could hold.
char decimalSeparatorOf(std::u16string_view localeSeparator);

/// Sets up `check` the way the operator's settings and this machine ask:
/// the locale's decimal separator, the test for hidden or system files,
/// whether files left unrepaired block the game, whether a failed update
/// still lets it start, the companion archives of differences where this
/// build applies them, and
/// a signature verifier when the settings carry a public key. Both the window
/// and the terminal front end start their check through this. Returns the
/// verifier, which must outlive the check (nothing without a key).
std::unique_ptr<SignatureVerifier> configureUpdateCheck(UpdateCheck& check, const UpdaterSettings& settings);

/// Gives `mirrors` the archive mirrors the settings list (Espejos) for their
/// Update_url, and `note` (the run log) every line it writes: one for each
/// address left out, one naming the mirrors in use, and later one for each
/// move to the next source. The note must outlive the check or be replaced.
void configureMirrors(MirroredTransfer& mirrors, const UpdaterSettings& settings,
                      MirroredTransfer::Note note);

} // namespace kestrova::updater
