// Extracts one archive over a folder through the launcher's own extractor, so
// that run-extract.sh can time it beside bsdtar. Prints only on failure.
#include "LocalTimeZone.h"
#include "modUnzip.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE TARGET_FOLDER\n", argv[0]);
        return 2;
    }
    kestrova::updater::pinLocalTimeZone(); // as the programs do
    std::string description;
    if (!kestrova::updater::modUnzip::Descomprimir(argv[1], argv[2], description)) {
        std::fprintf(stderr, "Unzip: %s\n", description.c_str());
        return 1;
    }
    return 0;
}
