// kestrova-sign: the operator's side of signed patches.
#include "AtomicFile.h"
#include "PatchSignature.h"
#include "SecretFile.h"
#include "Utf8Path.h"
#include "WholeNumber.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::updater::signing;

namespace {

const char* const usage = "Uso:\n"
                          "  kestrova-sign keygen <archivo-clave-privada>\n"
                          "      Crea un par de claves. La clave privada se guarda en el archivo indicado\n"
                          "      (solo legible por su dueno) y nunca se muestra. Imprime la linea\n"
                          "      Clave_Publica=... para la seccion [KORVEN] de INIT\\Config.ini.\n"
                          "  kestrova-sign sign <archivo-clave-privada> <carpeta-del-servidor> <nombre>\n"
                          "                    [--caduca <dias>] [--sin-longitud]\n"
                          "      Firma <carpeta-del-servidor>/<nombre> y escribe <nombre>.sig a su lado.\n"
                          "      <nombre> es la ruta relativa a Update_url: VEREXE.txt, update/Parche7.zip\n"
                          "      Con --caduca la firma deja de valer pasados esos dias (vuelva a firmar\n"
                          "      VEREXE.txt antes): un VEREXE.txt viejo no puede repetirse para siempre.\n"
                          "      La firma lleva la longitud del archivo, que el lanzador comprueba antes\n"
                          "      de descargarlo: la descarga no pasa de ahi. Con --sin-longitud se\n"
                          "      escribe la firma antigua, sin longitud, la unica que aceptan los\n"
                          "      lanzadores anteriores a ella.\n"
                          "  kestrova-sign verify <clave-publica-base64> <carpeta-del-servidor> <nombre>\n"
                          "      Comprueba <nombre> con <nombre>.sig. Sale con 0 si la firma es valida.\n"
                          "\n"
                          "La firma (Ed25519ph, libsodium) cubre el nombre relativo, la longitud, un\n"
                          "byte 0 y el contenido exacto del archivo, de modo que no sirve para otro\n"
                          "numero de parche; una segunda firma (Ed25519) cubre el nombre y la longitud.\n";

std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int fail(const std::string& message)
{
    std::cerr << "kestrova-sign: " << message << "\n";
    return 1;
}

int keygen(const fs::path& secretFile)
{
    const KeyPair pair = generateKeyPair();
    std::string error;
    if (!kestrova::tools::writeSecretFile(
            secretFile, toBase64(pair.secretKey.data(), pair.secretKey.size()) + "\n", error))
        return fail(error);
    std::cout << "Clave_Publica=" << toBase64(pair.publicKey.data(), pair.publicKey.size()) << "\n";
    return 0;
}

bool safeRelativeName(const std::string& name)
{
    const fs::path relative = kestrova::pathFromUtf8(name);
    if (name.empty() || relative.is_absolute() || relative.has_root_name() ||
        name.find('\\') != std::string::npos)
        return false;
    for (const auto& part : relative)
        if (part == "..")
            return false;
    return true;
}

int sign(const fs::path& secretFile, const fs::path& folder, const std::string& name,
         std::optional<std::int64_t> expires, bool withLength)
{
    const auto secretText = kestrova::readWholeFile(secretFile);
    if (!secretText)
        return fail("no se puede leer la clave privada " + secretFile.string());
    const auto key = secretKeyFromBase64(*secretText);
    if (!key)
        return fail("la clave privada no es valida");
    const fs::path file = folder / kestrova::pathFromUtf8(name);
    std::optional<SignatureLine> line;
    if (withLength) {
        line = signFileWithLength(*key, name, file, expires);
    } else if (const auto signature = signFile(*key, signedName(name, expires), file)) {
        line = SignatureLine{*signature, expires};
    }
    if (!line)
        return fail("no se puede leer " + file.string() + " (o cambio mientras se firmaba)");
    fs::path sigFile = file;
    sigFile += ".sig";
    std::string error;
    if (!kestrova::writeFileAtomically(sigFile, signatureLineText(*line), &error))
        return fail(error);
    std::cout << sigFile.string() << "\n";
    return 0;
}

int verify(const std::string& publicKeyText, const fs::path& folder, const std::string& name)
{
    const auto key = publicKeyFromBase64(publicKeyText);
    if (!key)
        return fail("la clave publica no es valida");
    const fs::path file = folder / kestrova::pathFromUtf8(name);
    fs::path sigFile = file;
    sigFile += ".sig";
    const auto sigText = kestrova::readWholeFile(sigFile);
    const auto line = sigText ? parseSignatureLine(*sigText) : std::nullopt;
    if (!line)
        return fail("falta la firma o no es valida: " + sigFile.string());
    if (!verifyFileLine(*key, name, file, *line))
        return fail("FIRMA INCORRECTA: " + name);
    if (line->expires && secondsNow() >= *line->expires)
        return fail("FIRMA CADUCADA: " + name);
    std::cout << "Firma correcta: " << name;
    if (line->length)
        std::cout << " (" << *line->length << " bytes)";
    std::cout << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "keygen" && args.size() == 2)
        return keygen(args[1]);
    if (command == "verify" && args.size() == 4) {
        if (!safeRelativeName(args[3]))
            return fail("el nombre debe ser relativo, con '/' y sin '..': " + args[3]);
        return verify(args[1], args[2], args[3]);
    }
    if (command == "sign" && args.size() >= 4) {
        if (!safeRelativeName(args[3]))
            return fail("el nombre debe ser relativo, con '/' y sin '..': " + args[3]);
        std::optional<std::int64_t> expires;
        bool withLength = true;
        for (std::size_t i = 4; i < args.size(); ++i) {
            if (args[i] == "--sin-longitud" && withLength) {
                withLength = false;
            } else if (args[i] == "--caduca" && !expires && i + 1 < args.size()) {
                const std::string& days = args[++i];
                const auto count = kestrova::parseDigits<std::int64_t>(days);
                if (days.size() > 5 || !count || *count < 1)
                    return fail("--caduca necesita un numero de dias (1 a 99999): " + days);
                expires = secondsNow() + *count * 86400;
            } else {
                std::cerr << usage;
                return 2;
            }
        }
        return sign(args[1], args[2], args[3], expires, withLength);
    }
    std::cerr << usage;
    return command == "--help" || command == "-h" ? 0 : 2;
}
