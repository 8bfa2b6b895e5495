// CheckOutcome: how an update check ended.
#pragma once

namespace kestrova::updater {

/// How an update check ended.
enum class CheckOutcome {
    Updated,            ///< version recorded, play button enabled
    ServerUnavailable,  ///< the probe left no VEREXE.txt
    FolderNotWritable,  ///< the probe's copy could not be written into the client folder
    BadServerVersion,   ///< no answer, an error status or no whole number for VEREXE.txt
    BadLocalVersion,    ///< INIT/Update.ini cannot be read or holds no whole number
    VersionOutOfRange,  ///< the difference of the versions does not fit 16 bits
    TransferFailed,     ///< a patch download failed or came incomplete
    ExtractionFailed,   ///< a patch archive could not be applied
    VersionNotSaved,    ///< INIT/Update.ini could not be written
    SignatureRejected,  ///< a required signature was missing or did not match
    OlderSignedVersion, ///< with signatures on, the server's version is below the client's
    NoDiskSpace,        ///< a patch would leave less than the disk reserve free
    FilesDamaged,       ///< recorded files could not be repaired, and the operator has that block the game
    Cancelled,          ///< stopped by cancel()
};

} // namespace kestrova::updater
