// kestrova-sign: the operator's side of signed patches.
#include "AtomicFile.h"
#include "PatchSignature.h"
#include "SecretFile.h"
#include "Utf8Path.h"
#include "WholeNumber.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace kestrova::updater::signing;

namespace {

const char* const usage = "Uso:\n"
                          "  kestrova-sign keygen <archivo-clave-privada>\n"
                          "      Crea un par de claves. La clave privada se guarda en el archivo indicado\n"
                          "      (solo legible por su dueno) y nunca se muestra. Imprime la linea\n"
                          "      Clave_Publica=... para la seccion [KORVEN] de INIT\\Config.ini.\n"
                          "  kestrova-sign sign <archivo-clave-privada> <carpeta-del-servidor> <nombre>\n"
                          "                    [--caduca <dias>]\n"
                          "      Firma <carpeta-del-servidor>/<nombre> y escribe <nombre>.sig a su lado.\n"
                          "      <nombre> es la ruta relativa a Update_url: VEREXE.txt, update/Parche7.zip\n"
                          "      Con --caduca la firma deja de valer pasados esos dias (vuelva a firmar\n"
                          "      VEREXE.txt antes): un VEREXE.txt viejo no puede repetirse para siempre.\n"
                          "  kestrova-sign verify <clave-publica-base64> <carpeta-del-servidor> <nombre>\n"
                          "      Comprueba <nombre> con <nombre>.sig. Sale con 0 si la firma es valida.\n"
                          "\n"
                          "La firma (Ed25519ph, libsodium) cubre el nombre relativo, un byte 0 y el\n"
                          "contenido exacto del archivo, de modo que no sirve para otro numero de parche.\n";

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
         std::optional<std::int64_t> expires)
{
    const auto secretText = kestrova::readWholeFile(secretFile);
    if (!secretText)
        return fail("no se puede leer la clave privada " + secretFile.string());
    const auto key = secretKeyFromBase64(*secretText);
    if (!key)
        return fail("la clave privada no es valida");
    const fs::path file = folder / kestrova::pathFromUtf8(name);
    const auto signature = signFile(*key, signedName(name, expires), file);
    if (!signature)
        return fail("no se puede leer " + file.string());
    fs::path sigFile = file;
    sigFile += ".sig";
    std::string error;
    if (!kestrova::writeFileAtomically(sigFile, signatureLineText({*signature, expires}), &error))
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
    if (!verifyFile(*key, signedName(name, line->expires), file, line->signature))
        return fail("FIRMA INCORRECTA: " + name);
    if (line->expires && secondsNow() >= *line->expires)
        return fail("FIRMA CADUCADA: " + name);
    std::cout << "Firma correcta: " << name << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    const bool withExpiry = command == "sign" && argc == 7 && std::string(argv[5]) == "--caduca";
    if ((command == "sign" || command == "verify") && (argc == 5 || withExpiry)) {
        if (!safeRelativeName(argv[4]))
            return fail("el nombre debe ser relativo, con '/' y sin '..': " + std::string(argv[4]));
        if (command == "verify")
            return verify(argv[2], argv[3], argv[4]);
        std::optional<std::int64_t> expires;
        if (withExpiry) {
            const std::string days = argv[6];
            const auto count = kestrova::parseDigits<std::int64_t>(days);
            if (days.size() > 5 || !count || *count < 1)
                return fail("--caduca necesita un numero de dias (1 a 99999): " + days);
            expires = secondsNow() + *count * 86400;
        }
        return sign(argv[2], argv[3], argv[4], expires);
    }
    std::cerr << usage;
    return command == "--help" || command == "-h" ? 0 : 2;
}
