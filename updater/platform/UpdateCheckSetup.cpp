/*
 * Translates the operator's settings and the system locale into calls on the update check and its
 * mirrored transfer, reporting the mirror list through the note before handing that note over.
 */
#include "UpdateCheckSetup.h"

#include "CompanionSupport.h"
#include "FileAttributes.h"
#include "PatchSignature.h"

#include <QLocale>

namespace kestrova::updater {

// A comma comes back as a comma, while the Arabic separator U+066B falls outside the range and
// becomes a point.
char decimalSeparatorOf(std::u16string_view localeSeparator)
{
    // The label is UTF-8 text built a character at a time; a separator of
    // several units or outside ASCII would come out broken.
    if (localeSeparator.size() == 1 && localeSeparator.front() > 0x20 && localeSeparator.front() < 0x7F)
        return static_cast<char>(localeSeparator.front());
    return '.';
}

std::unique_ptr<SignatureVerifier> configureUpdateCheck(UpdateCheck& check, const UpdaterSettings& settings)
{
    check.setDecimalSeparator(decimalSeparatorOf(QLocale::system().decimalPoint().toStdU16String()));
    check.setHiddenFileTest(kestrova::isHiddenOrSystemFile);
    check.setUnrepairedBlocksPlay(unrepairedFilesBlockPlay(settings));
    check.setFailedUpdateAllowsPlay(failedUpdateAllowsPlay(settings));
    check.setCompanions(companionApplier());
    // Only an empty key leaves the check without a verifier. A malformed one still installs a
    // verifier, which then refuses everything.
    if (settings.Clave_Publica.empty())
        return nullptr;
    auto verifier = std::make_unique<signing::PatchSignatureVerifier>(settings.Clave_Publica);
    check.setSignatureVerifier(verifier.get());
    return verifier;
}

void configureMirrors(MirroredTransfer& mirrors, const UpdaterSettings& settings, MirroredTransfer::Note note)
{
    const ArchiveMirrors listed = archiveMirrors(settings);
    if (note) {
        for (const std::string& line : listed.refused)
            note(line);
        if (!listed.addresses.empty()) {
            std::string line = "Espejos de los archivos de actualización, por orden:";
            for (const std::string& address : listed.addresses)
                line += " " + address;
            note(line);
        }
    }
    // The note is moved away here, so the lines above must be written first.
    mirrors.setNote(std::move(note));
    mirrors.setMirrors(settings.INI_Update_url, listed.addresses);
}

} // namespace kestrova::updater
