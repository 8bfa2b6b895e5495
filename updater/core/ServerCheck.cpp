/*
 * Walks an update server as a new client at version 0 would: it reads VEREXE.txt, then downloads,
 * verifies and applies patches 1 up to that version, in order, inside a scratch folder. Each
 * transfer's callback starts the next step, so the patch number, its signature and its announced
 * length describe the one patch in hand. A bad signature or patch is reported and the walk goes
 * on; a scratch folder that cannot be made, or a version file that is missing or unreadable, ends
 * it early. finish() removes the scratch folder and hands over the summary.
 */
#include "ServerCheck.h"

#include "StatusLogRules.h"
#include "Utf8Path.h"
#include "VersionFile.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::string plural(std::int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// Whole days from `now` to `expires`, rounded down on both sides of zero: 90000 seconds ahead
// gives 1, one second past gives -(86400 / 86400) = -1, so a negative result means the moment has
// passed.
std::int64_t daysLeft(std::int64_t now, std::int64_t expires)
{
    const std::int64_t seconds = expires - now;
    return seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

std::string utcDate(std::int64_t secondsSince1970)
{
    using namespace std::chrono;
    // Rounding down keeps times before 1970 on their own day: -1 gives day -1, 1969-12-31, where
    // plain division would give 1970-01-01.
    const sys_days day{days{daysLeft(0, secondsSince1970)}};
    const year_month_day date{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

ServerCheck::ServerCheck(Transfer& transfer, Extractor& extractor, fs::path scratchFolder)
    : m_transfer(transfer), m_extractor(extractor), m_scratch(std::move(scratchFolder)), m_clock([] {
          return std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
              .count();
      })
{
}

ServerCheck::~ServerCheck()
{
    // The transfer's callbacks hold `this` and its downloads write into the scratch folder, so it
    // is cancelled before either goes away.
    m_transfer.cancel();
    std::error_code ignored;
    fs::remove_all(m_scratch, ignored);
}

void ServerCheck::start(std::string updateUrl, Report report, Done done)
{
    m_url = std::move(updateUrl);
    // File names are appended directly to the address, so it must end in a slash.
    if (m_url.empty() || m_url.back() != '/')
        m_url += '/';
    m_report = std::move(report);
    m_done = std::move(done);
    m_summary = {};
    // nextPatch() adds one before it uses the number, so the first patch is 1.
    m_patch = 0;
    std::error_code ec;
    fs::create_directories(m_scratch / "cliente", ec);
    // A failure is only remembered here; versionFetched() reports it and ends the check, so the
    // end is still told through the callback.
    m_scratchMade = !ec;
    // A new client at version 0 asks for the same files.
    m_transfer.setUserAgent(userAgent(0));
    if (m_verifier && !m_verifier->canVerify())
        problem(
            "esta compilación no puede comprobar firmas (le falta libsodium): las firmas no se comprueban");
    m_transfer.fetchText(m_url + "VEREXE.txt",
                         [this](std::optional<std::string> body) { versionFetched(body); });
}

void ServerCheck::versionFetched(std::optional<std::string> body)
{
    if (!m_scratchMade) {
        problem("no se puede crear la carpeta temporal " + utf8FromPath(m_scratch));
        finish();
        return;
    }
    if (!body) {
        problem("VEREXE.txt: no se puede descargar de " + m_url + "VEREXE.txt: " + lastCause());
        finish();
        return;
    }
    const auto version = parseVersionText(*body);
    if (!version) {
        problem("VEREXE.txt no contiene un número de versión (un entero de -32768 a 32767)");
        finish();
        return;
    }
    m_summary.version = *version;
    note("VEREXE.txt: versión " + std::to_string(*version));
    if (!checksSignatures()) {
        nextPatch();
        return;
    }
    // The callback keeps its own copy of the text, because the signature is checked against
    // exactly what was downloaded.
    m_transfer.fetchText(m_url + "VEREXE.txt.sig",
                         [this, text = *body](std::optional<std::string> signature) {
                             versionSignatureFetched(text, std::move(signature));
                         });
}

// The expiry is looked at first: an expired signature has been reported by expiryFine() and is not
// verified, so it counts as one problem. Whatever the outcome, the patches follow.
void ServerCheck::versionSignatureFetched(const std::string& body, std::optional<std::string> signature)
{
    if (!signature) {
        problem(lastWasMissing() ? "VEREXE.txt.sig: falta la firma del archivo de versión"
                                 : "VEREXE.txt.sig: no se puede descargar: " + lastCause());
    } else if (expiryFine("VEREXE.txt", *signature, true) &&
               !m_verifier->verifyText("VEREXE.txt", body, *signature)) {
        problem("VEREXE.txt.sig: la firma no es válida para este VEREXE.txt y esta clave pública");
    }
    nextPatch();
}

// Moves on to the next patch, or finishes. With version 3 it handles 1, 2 and 3 and finishes on
// the fourth call; with 0 or a negative version it finishes at once. The signature and announced
// length are cleared so that nothing of the previous patch is used for this one.
void ServerCheck::nextPatch()
{
    ++m_patch;
    if (!m_summary.version || m_patch > *m_summary.version) {
        finish();
        return;
    }
    m_patchSignature.reset();
    m_announced.reset();
    if (!checksSignatures()) {
        download(std::nullopt);
        return;
    }
    m_transfer.fetchText(m_url + patchName() + ".sig", [this](std::optional<std::string> signature) {
        patchSignatureFetched(std::move(signature));
    });
}

// Whatever is wrong with the signature, the patch is still downloaded and tried. m_patchSignature
// is then left empty, which keeps downloadFinished() from reporting the same signature again.
void ServerCheck::patchSignatureFetched(std::optional<std::string> signature)
{
    const std::string sigName = patchName() + ".sig";
    if (!signature) {
        problem(lastWasMissing() ? sigName + ": falta la firma del parche"
                                 : sigName + ": no se puede descargar: " + lastCause());
        download(std::nullopt);
        return;
    }
    m_patchSignature = *signature;
    if (!expiryFine(patchName(), *signature, false)) {
        m_patchSignature.reset(); // said already
        download(std::nullopt);
        return;
    }
    // The signed length is read before the download and handed to it; the contents can only be
    // verified once the file is whole.
    const SignedLength length = m_verifier->signedLength(patchName(), *signature);
    if (!length.accepted) {
        problem(
            sigName +
            ": la firma no es válida (la longitud que firma no es la del operador, o la línea está dañada)");
        m_patchSignature.reset();
        download(std::nullopt);
        return;
    }
    download(length.bytes);
}

void ServerCheck::download(std::optional<std::int64_t> signedBytes)
{
    std::error_code ignored;
    fs::remove(patchFile(), ignored);
    m_transfer.startDownload(m_url + patchName(), patchFile(), std::nullopt, signedBytes, *this);
}

void ServerCheck::downloadStarted(const DownloadStart& start)
{
    m_announced = start.totalLength;
}

void ServerCheck::downloadFailed(const TransferFailure& failure)
{
    problem(patchName() + ": " +
            (failure.reason == TransferFailure::Reason::HttpStatus && failure.httpStatus == 404
                 ? std::string("falta en el servidor")
                 : "no se puede descargar: " + failureCauseText(failure)));
    patchDone();
}

void ServerCheck::downloadFinished(std::int64_t bytesWritten)
{
    // A file of the wrong length is neither verified nor applied, so one fault is not reported
    // again as a bad signature or a bad archive.
    if (m_announced && *m_announced != bytesWritten) {
        problem(patchName() + ": llegó con " + std::to_string(bytesWritten) + " bytes de los " +
                std::to_string(*m_announced) + " que anunció el servidor");
        patchDone();
        return;
    }
    if (m_patchSignature && !m_verifier->verifyFile(patchName(), patchFile(), *m_patchSignature))
        problem(patchName() + ".sig: la firma no es válida para este archivo y esta clave pública");
    // Applied as the launcher applies it, over what the patches before it left.
    std::string description;
    // The client folder is shared by the whole walk, so a patch that fails here can affect how
    // later ones apply.
    if (!m_extractor.Descomprimir(patchFile(), m_scratch / "cliente", description))
        problem(patchName() + ": el lanzador no lo aplicaría: " + description);
    patchDone();
}

// Failed patches count as checked too. The archive is removed before the next one, so they do not
// pile up in the scratch folder.
void ServerCheck::patchDone()
{
    ++m_summary.patchesChecked;
    std::error_code ignored;
    fs::remove(patchFile(), ignored);
    nextPatch();
}

// Builds the closing line, such as "versión 3, 3 parches; 1 problema, 2 avisos." after the
// address, and calls `done` last, when the summary is complete.
void ServerCheck::finish()
{
    std::error_code ignored;
    fs::remove_all(m_scratch, ignored);
    std::string line = "Comprobado " + m_url + ": ";
    line += m_summary.version ? "versión " + std::to_string(*m_summary.version) + ", " +
                                    plural(m_summary.patchesChecked, "parche", "parches")
                              : std::string("sin versión");
    line += m_summary.problems == 0 ? "; sin problemas"
                                    : "; " + plural(m_summary.problems, "problema", "problemas");
    if (m_summary.warnings > 0)
        line += ", " + plural(m_summary.warnings, "aviso", "avisos");
    m_summary.line = line + ".";
    if (m_done)
        m_done(m_summary);
}

// Returns false only for an expired signature, already reported here, so callers must not report
// it again. `noteDays` asks for a note even when nothing is wrong; a near expiry is a warning
// either way.
bool ServerCheck::expiryFine(const std::string& name, const std::string& signatureText, bool noteDays)
{
    const std::optional<std::int64_t> expires = m_verifier->expiryOf(signatureText);
    if (!expires) {
        if (noteDays)
            note(name + ".sig: la firma no caduca");
        return true;
    }
    const std::int64_t now = m_clock();
    const std::string date = utcDate(*expires);
    // The expiry second itself already counts as expired.
    if (now >= *expires) {
        problem(name + ".sig: la firma caducó el " + date + " (UTC): vuelva a firmar con kestrova-sign");
        return false;
    }
    // Rounded down: 36 hours left reads as 1 day, and less than a day as 0.
    const std::int64_t days = daysLeft(now, *expires);
    const std::string left =
        "la firma caduca el " + date + " (UTC), dentro de " + plural(days, "día", "días");
    if (days < kExpiryWarningDays)
        warning(name + ".sig: " + left + ": vuelva a firmar antes");
    else if (noteDays)
        note(name + ".sig: " + left);
    return true;
}

std::string ServerCheck::lastCause() const
{
    const auto failure = m_transfer.lastFailure();
    return failure ? failureCauseText(*failure) : "no llegó";
}

// Tells a file the server lacks (404) from one that could not be fetched for another reason; it
// reads the transfer's last failure, so it must be asked before another request starts.
bool ServerCheck::lastWasMissing() const
{
    const auto failure = m_transfer.lastFailure();
    return failure && failure->reason == TransferFailure::Reason::HttpStatus && failure->httpStatus == 404;
}

std::string ServerCheck::patchName() const
{
    return "update/Parche" + std::to_string(m_patch) + ".zip";
}

fs::path ServerCheck::patchFile() const
{
    // The local name leaves out the "update/" of the server's path, so no subfolder is needed.
    return m_scratch / ("Parche" + std::to_string(m_patch) + ".zip");
}

// The count goes up even when nobody listens to the report, so the summary stays right.
void ServerCheck::problem(std::string text)
{
    ++m_summary.problems;
    if (m_report)
        m_report({ServerCheckLine::Kind::Problem, std::move(text)});
}

void ServerCheck::warning(std::string text)
{
    ++m_summary.warnings;
    if (m_report)
        m_report({ServerCheckLine::Kind::Warning, std::move(text)});
}

void ServerCheck::note(std::string text)
{
    if (m_report)
        m_report({ServerCheckLine::Kind::Note, std::move(text)});
}

} // namespace kestrova::updater
