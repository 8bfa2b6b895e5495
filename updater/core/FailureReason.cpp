/*
 * Words a failed transfer in Spanish and sorts it for the code that must react to it.
 * failureCauseText gives the bare cause and failureReasonText makes a sentence of it, while the
 * two predicates look at the reason and the HTTP status without using the wording.
 */
#include "UpdateInterfaces.h"

namespace kestrova::updater {

std::string failureCauseText(const TransferFailure& failure)
{
    using Reason = TransferFailure::Reason;
    // The switch has no default: a reason without a case would leave this empty.
    std::string why;
    switch (failure.reason) {
    case Reason::HttpStatus:
        why = "el servidor respondió " + std::to_string(failure.httpStatus);
        break;
    case Reason::Refused:
        why = "el servidor rechazó la conexión";
        break;
    case Reason::HostNotFound:
        why = "no se encontró el servidor";
        break;
    case Reason::TimedOut:
        why = "el servidor no respondió a tiempo";
        break;
    case Reason::ConnectionLost:
        why = "la conexión se cortó antes de terminar";
        break;
    case Reason::BadAddress:
        why = "la dirección de actualización (Update_url) no es válida";
        break;
    case Reason::DiskFull:
        why = "el disco está lleno";
        break;
    case Reason::NotWritable:
        why = "no se puede escribir en la carpeta del cliente";
        break;
    case Reason::LongerThanSigned:
        why = "el archivo del servidor es más largo de lo que indica su firma";
        break;
    case Reason::Unknown:
        // The one reason whose wording depends on the kind of transfer failure.
        why = failure.kind == TransferFailure::Kind::LocalFile ? "no se pudo escribir el archivo"
                                                               : "error de red";
        break;
    }
    return why;
}

std::string failureReasonText(const TransferFailure& failure)
{
    return "Motivo: " + failureCauseText(failure) + ".";
}

bool isAbsentOnServer(const std::optional<TransferFailure>& failure)
{
    // No failure at all is not absence. Among statuses, 403 or 500 leaves the question open, so
    // only 404 and 410 count.
    return failure && failure->reason == TransferFailure::Reason::HttpStatus &&
           (failure->httpStatus == 404 || failure->httpStatus == 410);
}

bool isTransient(const TransferFailure& failure)
{
    using Reason = TransferFailure::Reason;
    switch (failure.reason) {
    case Reason::Refused:
    case Reason::TimedOut:
        return true;
    case Reason::HttpStatus:
        // 503 is transient, 404 is not.
        return failure.httpStatus >= 500 && failure.httpStatus <= 599;
    // ConnectionLost and HostNotFound end here too, so neither counts as transient.
    default:
        return false;
    }
}

} // namespace kestrova::updater
