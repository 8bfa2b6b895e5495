// CompanionFetch: a patch's companion archive of differences fetched, its signature first when signed.
#include "CompanionFetch.h"

#include "PatchCompanion.h"

#include <system_error>
#include <utility>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

CompanionFetched missing()
{
    return {CompanionFetched::Kind::Missing, {}, {}, 0};
}

CompanionFetched failed(std::string reason)
{
    return {CompanionFetched::Kind::Failed, {}, std::move(reason), 0};
}

} // namespace

CompanionFetch::~CompanionFetch()
{
    // The transfer holds this object as its listener and in a lambda's captured this, so a fetch
    // still running is stopped before the object goes; done is not called.
    cancel();
}

void CompanionFetch::start(const std::string& updateUrl, std::int16_t patch, const fs::path& file,
                           SignatureVerifier* verifier, std::function<void(CompanionFetched)> done)
{
    m_verifier = verifier;
    m_name = companionUrlName(patch);
    m_url = updateUrl + m_name;
    m_file = file;
    m_signature.clear();
    // Cleared so that an unsigned fetch is not measured against the length a previous signed one
    // left behind.
    m_signedLength.reset();
    // From here running() is true, so cancel() also covers the wait for the signature.
    m_done = std::move(done);
    if (!m_verifier)
        return download();
    m_transfer.fetchText(m_url + ".sig", [this](std::optional<std::string> signature) {
        signatureFetched(std::move(signature));
    });
}

void CompanionFetch::signatureFetched(std::optional<std::string> signature)
{
    if (!signature) {
        // Without its signature a companion is as good as absent: nothing
        // unsigned is downloaded.
        const auto failure = m_transfer.lastFailure();
        // A signature the server does not have ends as Missing, any other failure as Failed with
        // its cause.
        if (isAbsentOnServer(failure))
            return end(missing());
        return end(failed("no se pudo leer la firma de las diferencias (" +
                          (failure ? failureCauseText(*failure) : std::string("sin respuesta")) + ")"));
    }
    const SignedLength length = m_verifier->signedLength(m_name, *signature);
    // expired() only chooses the wording; a signature that is not accepted ends the fetch either
    // way.
    if (!length.accepted)
        return end(failed(m_verifier->expired(*signature) ? "la firma de las diferencias está caducada"
                                                          : "la firma de las diferencias no es válida"));
    m_signature = std::move(*signature);
    m_signedLength = length.bytes;
    download();
}

void CompanionFetch::download()
{
    m_transfer.startDownload(m_url, m_file, std::nullopt, m_signedLength, *this);
}

void CompanionFetch::cancel()
{
    if (!running())
        return;
    // Dropped before the transfer is stopped, so that an end() reached while cancelling would find
    // nothing to call.
    m_done = nullptr;
    m_transfer.cancel();
    std::error_code error;
    fs::remove(m_file, error);
}

void CompanionFetch::end(CompanionFetched fetched)
{
    // Whatever part arrived is deleted unless the fetch succeeded; an error of the removal itself
    // is ignored.
    if (fetched.kind != CompanionFetched::Kind::Fetched) {
        std::error_code error;
        fs::remove(m_file, error);
    }
    // m_done is emptied before the call, so running() is already false inside done, and done may
    // start another fetch without its callback being wiped afterwards.
    auto done = std::exchange(m_done, nullptr);
    if (done)
        done(std::move(fetched));
}

void CompanionFetch::downloadStarted(const DownloadStart& start)
{
    m_display.started(start.totalLength, 0);
}

void CompanionFetch::downloadProgress(std::int64_t bytesWritten)
{
    m_display.progress(bytesWritten);
}

void CompanionFetch::downloadFinished(std::int64_t bytesWritten)
{
    const auto announced = m_display.announcedLength();
    // Without an announced length only the signed one, when there is one, can expose a short body.
    // With 5000 announced and 4000 written the fetch ends as Failed.
    if (announced && *announced != bytesWritten)
        return end(failed("la descarga de las diferencias se cortó"));
    if (m_signedLength && *m_signedLength != bytesWritten)
        return end(failed("el archivo de diferencias no mide lo que indica su firma"));
    m_display.finished(bytesWritten);
    end({CompanionFetched::Kind::Fetched, m_signature, {}, bytesWritten});
}

void CompanionFetch::downloadFailed(const TransferFailure& failure)
{
    if (isAbsentOnServer(failure))
        return end(missing());
    end(failed("no se pudo descargar el archivo de diferencias (" + failureCauseText(failure) + ")"));
}

} // namespace kestrova::updater
