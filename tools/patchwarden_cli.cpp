// Runs patchwarden's update check without a window: the same engine, transfer
// and extractor, reporting on the terminal. For operators trying a server and
// for the download benchmark. With --comprobar-servidor it checks a whole
// server instead (ServerCheck), without a client folder.

#include "ClientFilesOnDisk.h"
#include "ConsoleUpdateView.h"
#include "LocalTimeZone.h"
#include "MirroredTransfer.h"
#include "NetworkTransfer.h"
#include "PatchSignature.h"
#include "RangeRepairFetch.h"
#include "ServerCheck.h"
#include "ThreadedWork.h"
#include "ToolArguments.h"
#include "UpdateCheck.h"
#include "UpdateCheckSetup.h"
#include "UpdaterSettings.h"
#include "ZipEntryUnpacker.h"
#include "ZipExtractor.h"
#include "modUnzip.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace kestrova::updater;

namespace {

// Goes to stdout with exit 0 for --help, and to stderr with exit 2 when the command line is wrong.
// The 15 and 30 seconds named here repeat the option defaults set in main, so both places change
// together.
const char* const usage = "Uso:\n"
                          "  patchwarden-cli [--folder <carpeta>] [--url <dirección>] [opciones]\n"
                          "      Pone al día la carpeta de un cliente (por defecto la actual) con la\n"
                          "      versión del servidor, como lo haría patchwarden, contando en la consola.\n"
                          "      Sale con 0 si el cliente quedó al día.\n"
                          "  patchwarden-cli comprobar [--folder <carpeta>] [--url <dirección>]\n"
                          "      Pone al día el cliente y lee entero cada archivo que escribieron las\n"
                          "      actualizaciones, comparándolo con su SHA-256 (INIT/Kestrova_archivos.txt).\n"
                          "      Nombra los que faltan o están dañados y no repara nada: sale con 3 si\n"
                          "      hay alguno, con 0 si todos están bien.\n"
                          "  patchwarden-cli reparar [--folder <carpeta>] [--url <dirección>]\n"
                          "      Lo mismo, y vuelve a descargar solo los archivos dañados (por rangos del\n"
                          "      parche que los escribió). Sale con 0 si quedaron todos bien.\n"
                          "  patchwarden-cli --comprobar-servidor <dirección> [--clave-publica <clave>]\n"
                          "      Comprueba el servidor entero antes de que lo vean los jugadores: descarga\n"
                          "      <dirección>/VEREXE.txt y cada update/Parche1.zip .. update/Parche<N>.zip,\n"
                          "      y aplica cada uno, en orden, a un cliente vacío en una carpeta temporal\n"
                          "      (que se borra al terminar), con las mismas comprobaciones que el lanzador:\n"
                          "      nombres admitidos en el cliente, métodos de compresión que sabe leer,\n"
                          "      tamaños, CRC-32. Con --clave-publica (el base64, o la línea\n"
                          "      Clave_Publica=... entera de INIT\\Config.ini) cada firma .sig debe estar\n"
                          "      y valer; avisa si la firma de VEREXE.txt caduca en menos de 7 días.\n"
                          "      Da una línea por problema y una línea final; sale con 0 solo si no hay\n"
                          "      ningún problema. Ejecútelo tras cada subida al servidor.\n"
                          "\n"
                          "Opciones:\n"
                          "  --folder <carpeta>        la carpeta del cliente (por defecto: la actual)\n"
                          "  --url <dirección>         dirección de actualización (termina en /); por\n"
                          "                            defecto, Update_url de INIT/Config.ini\n"
                          "  --connect-timeout <s>     segundos para conectar (15)\n"
                          "  --idle-timeout <s>        segundos sin datos antes de rendirse (30)\n"
                          "  --read-buffer <bytes>     bytes guardados en memoria entre la red y el disco\n"
                          "  --timestamps              cada línea empieza con los segundos desde el inicio\n"
                          "  -h, --help                muestra esta ayuda\n";

// Turns the summary of a whole server check into an exit code: 0 when it counts no problems, 1
// when it counts some or no temporary folder can be made, 2 when the key is refused. ServerCheck
// reports through callbacks, so it is started inside the event loop and this function stays in
// exec() until the summary arrives. With an empty publicKey no verifier is built.
int checkServer(QCoreApplication& app, const std::string& url, const QString& publicKey,
                const NetworkTransfer::Limits& limits)
{
    std::unique_ptr<signing::PatchSignatureVerifier> verifier;
    if (!publicKey.isEmpty()) {
        const std::string text = publicKey.toStdString();
        verifier = std::make_unique<signing::PatchSignatureVerifier>(signing::publicKeyBase64Of(text));
        // Both tests are needed: an invalid key ends the run only where the verifier reports that
        // it can verify at all. Where canVerify() is false the run goes on.
        if (!verifier->keyIsValid() && verifier->canVerify()) {
            std::fprintf(stderr, "patchwarden-cli: la clave pública no es válida (se espera el base64 o la "
                                 "línea Clave_Publica=... que imprimió kestrova-sign keygen)\n");
            return 2;
        }
    }
    // QTemporaryDir deletes the folder and its contents when it is destroyed. It is declared
    // before the transfer, the extractor and the check, so it goes after them, once they have
    // stopped using files below it.
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "patchwarden-cli: no se puede crear una carpeta temporal\n");
        return 1;
    }
    NetworkTransfer transfer(limits);
    ZipExtractor extractor;
    // The path goes through UTF-16, so a temporary folder under a user name with accents survives
    // on Windows, where a narrow string would depend on the code page.
    ServerCheck check(transfer, extractor,
                      std::filesystem::path(temporary.path().toStdU16String()) / "comprobacion");
    // Null when no key was given. The verifier stays owned by the unique_ptr above, which outlives
    // the check.
    check.setSignatureVerifier(verifier.get());
    // Starts as a failure, so leaving the event loop without a summary does not pass for a good
    // server.
    int exitCode = 1;
    // The start waits for the first turn of the event loop. quit() has no effect before exec()
    // runs, so a check that ended at once would otherwise leave exec() waiting for good. The
    // locals captured by reference stay alive because this function does not return before exec()
    // does.
    QTimer::singleShot(0, &app, [&] {
        check.start(
            url,
            [](const ServerCheckLine& line) {
                const char* prefix = line.kind == ServerCheckLine::Kind::Problem   ? "PROBLEMA: "
                                     : line.kind == ServerCheckLine::Kind::Warning ? "AVISO: "
                                                                                   : "";
                std::printf("%s%s\n", prefix, line.text.c_str());
                // Flushed line by line: stdout is usually block-buffered when it goes to a file or
                // a pipe, and progress would show up late.
                std::fflush(stdout);
            },
            [&](const ServerCheckSummary& summary) {
                std::printf("%s\n", summary.line.c_str());
                // The problem count alone decides; lines of kind Warning are printed but not
                // looked at here.
                exitCode = summary.problems == 0 ? 0 : 1;
                QCoreApplication::quit();
            });
    });
    app.exec();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    pinLocalTimeZone(); // before any thread starts
    kestrova::tools::useUtf8Console();
    // Qt reads the wide command line on Windows: the arguments arrive whole there too.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("patchwarden-cli"));

    QCommandLineParser parser;
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Ayuda."));
    const QCommandLineOption folderOption(QStringLiteral("folder"), QStringLiteral("Carpeta del cliente."),
                                          QStringLiteral("carpeta"), QStringLiteral("."));
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("Dirección de actualización."),
                                       QStringLiteral("dirección"));
    const QCommandLineOption connectOption(QStringLiteral("connect-timeout"), QStringLiteral("Segundos."),
                                           QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption idleOption(QStringLiteral("idle-timeout"), QStringLiteral("Segundos."),
                                        QStringLiteral("s"), QStringLiteral("30"));
    // The default is read from a default-made Limits, so leaving the option out keeps the
    // transfer's own buffer size.
    const QCommandLineOption bufferOption(QStringLiteral("read-buffer"), QStringLiteral("Bytes."),
                                          QStringLiteral("bytes"),
                                          QString::number(NetworkTransfer::Limits{}.readBufferSize));
    const QCommandLineOption timestampOption(QStringLiteral("timestamps"), QStringLiteral("Tiempos."));
    const QCommandLineOption serverOption(QStringLiteral("comprobar-servidor"),
                                          QStringLiteral("Comprueba un servidor."),
                                          QStringLiteral("dirección"));
    const QCommandLineOption keyOption(QStringLiteral("clave-publica"), QStringLiteral("Clave pública."),
                                       QStringLiteral("clave"));
    parser.addOptions({helpOption, folderOption, urlOption, connectOption, idleOption, bufferOption,
                       timestampOption, serverOption, keyOption});
    // parse() reports an error by returning false, where process() would print and exit by itself.
    // A failed parse becomes a list with one empty string: its size is 1 and it is no known
    // command, so it falls into the error branch below. A correct line without a command gives an
    // empty list and passes.
    const QStringList commands =
        parser.parse(QCoreApplication::arguments()) ? parser.positionalArguments() : QStringList{QString()};
    const bool fileCommand = commands.size() == 1 && (commands.front() == QStringLiteral("comprobar") ||
                                                      commands.front() == QStringLiteral("reparar"));
    if (!parser.unknownOptionNames().isEmpty() || commands.size() > 1 ||
        (commands.size() == 1 && !fileCommand)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Unknown options are named first, then surplus arguments, and a missing value when there
        // are neither. With --url as the only word, for example, the first two lists are empty and
        // the third text is shown.
        const QString what =
            !unknown.isEmpty() ? QStringLiteral("opción desconocida: ") + unknown.join(u' ')
            : !parser.positionalArguments().isEmpty()
                ? QStringLiteral("argumento de más: ") + parser.positionalArguments().join(u' ')
                : QStringLiteral("a una opción le falta su valor");
        std::fprintf(stderr, "patchwarden-cli: %s\n\n%s", what.toStdString().c_str(), usage);
        return 2;
    }
    // Looked at after the errors, so --help next to an unknown option still ends with 2.
    if (parser.isSet(helpOption)) {
        std::printf("%s", usage);
        return 0;
    }

    NetworkTransfer::Limits limits;
    limits.connectTimeout = std::chrono::seconds(parser.value(connectOption).toInt());
    limits.idleTimeout = std::chrono::seconds(parser.value(idleOption).toInt());
    limits.readBufferSize = parser.value(bufferOption).toLongLong();

    // Server mode leaves here, before the client folder and its settings are read, so --folder and
    // --url play no part in it.
    if (parser.isSet(serverOption))
        return checkServer(app, parser.value(serverOption).toStdString(), parser.value(keyOption), limits);
    if (parser.isSet(keyOption)) {
        std::fprintf(stderr,
                     "patchwarden-cli: --clave-publica va con --comprobar-servidor (al poner al día un "
                     "cliente vale la de su INIT/Config.ini)\n");
        return 2;
    }

    // Made absolute at once against the current directory, so the later steps do not depend on
    // what that is by then.
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(parser.value(folderOption).toStdU16String()));
    // An address on the command line wins over Update_url. The settings keep their own value,
    // because the mirrors below are set up only when the two are equal.
    std::string url = parser.value(urlOption).toStdString();
    UpdaterSettings settings;
    Cargar_INI(folder, settings);
    if (url.empty())
        url = settings.INI_Update_url;

    NetworkTransfer network(limits);
    MirroredTransfer transfer(network);
    ZipExtractor extractor;
    // What was written while each patch downloaded, and why that stopped:
    // for an operator wondering where the time of an update went.
    modUnzip::setEarlyStagingObserver([](const modUnzip::EarlyStagingReport& report) {
        std::fprintf(stderr, "patchwarden-cli: escrito durante la descarga: %s, %zu archivos usados (%s)\n",
                     report.used ? "usado" : "descartado", report.keptFiles, report.stopReason.c_str());
    });
    ConsoleUpdateView view(parser.isSet(timestampOption));
    ZipEntryUnpacker unpacker;
    RangeRepairFetch repairFetch(transfer, unpacker);
    ClientFilesOnDisk clientFiles;
    // As in the window: patches are applied on a worker thread, and the next
    // one downloads meanwhile.
    ThreadedWork background;
    // Declared after the transfer, extractor, view and worker it is given, so it is destroyed
    // before them.
    UpdateCheck check(transfer, extractor, view);
    check.setBackgroundWork(&background);
    const auto verifier = configureUpdateCheck(check, settings);
    // The mirrors serve the archives of their own Update_url, not of another --url.
    if (url == settings.INI_Update_url)
        configureMirrors(transfer, settings, [](const std::string& line) {
            std::fprintf(stderr, "patchwarden-cli: %s\n", line.c_str());
        });
    check.setRepair(&repairFetch, &clientFiles);
    // Set from the view's callback and read when the check ends; both happen while main is still
    // in exec(), so the reference stays good.
    bool damageFound = false;
    if (fileCommand) {
        // Both commands ask for the full check and differ in the view's repairs flag: with
        // comprobar it is false, and the callback just notes that damage was found.
        check.setNextFileCheck(UpdateCheck::FileCheck::Full);
        view.repairs = commands.front() == QStringLiteral("reparar");
        view.onAskRepair = [&damageFound] { damageFound = true; };
        // On a terminal a file left as it was is a failure, whatever the players' setting.
        if (view.repairs)
            check.setUnrepairedBlocksPlay(true);
    }

    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] {
        check.start(url, folder, [&](CheckOutcome outcome) {
            // Read from the left: an outcome other than Updated gives 2, whatever was found;
            // damage with comprobar gives 3; the rest gives 0. With reparar, damage followed by an
            // outcome of Updated ends in 0, since repairs is true.
            exitCode = outcome != CheckOutcome::Updated ? 2 : damageFound && !view.repairs ? 3 : 0;
            QCoreApplication::quit();
        });
    });
    app.exec();
    return exitCode;
}
