// An operator writes the trailer, then signs the executable with Authenticode
// (here Debian's osslsigncode and a certificate made for the test): the
// launcher must still find its configuration in front of the signature.
#include "ConfigTrailer.h"
#include "TrailerBytes.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace kestrova::launcher;

namespace {

// Read in binary mode, so no byte is converted and sizes and offsets match the file. A missing
// file gives an empty string.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SignedExecutableTest : public ::testing::Test {
protected:
    int run(const std::string& command)
    {
        // Each command overwrites the log, so log() shows the output of the last one only. The
        // result is 0 when the command succeeds.
        return std::system((command + " >" + (m_dir / "log.txt").string() + " 2>&1").c_str());
    }
    std::string log() { return readAll(m_dir / "log.txt"); }

    ScratchFolder m_scratch;
    // Initialised from m_scratch, which therefore has to be declared before it.
    fs::path m_dir = m_scratch.path();
};

TEST_F(SignedExecutableTest, TheTrailerIsFoundInFrontOfARealSignature)
{
    const std::vector<PropertyEntry> entries = {
        {"lpage", std::string("http://www.kestrova.test/noticias.html")},
        {"runstring", std::string("\\Juego.exe play.kestrova.test 45210")},
        {"sitioweb", std::string("http://www.kestrova.test/")},
    };
    const auto block = buildPropertyBlock(entries);
    ASSERT_TRUE(block);
    const fs::path unsignedFile = m_dir / "skinrunner-sin-firma.exe";
    const fs::path signedFile = m_dir / "skinrunner.exe";
    // The two formats keep the entry for the certificate table at different header offsets, so
    // both are tried.
    for (const bool sixtyFourBit : {true, false}) {
        SCOPED_TRACE(sixtyFourBit ? "64-bit" : "32-bit");
        const auto withTrailer = replaceConfigTrailer(trailer_bytes::peImage(sixtyFourBit, 0x203), *block);
        ASSERT_TRUE(withTrailer);
        std::ofstream(unsignedFile, std::ios::binary) << *withTrailer;

        ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kestrova-Prueba -keyout " +
                      (m_dir / "clave.pem").string() + " -out " + (m_dir / "cert.pem").string()),
                  0)
            << log();
        // Both passes use the same name. Removing the earlier file keeps a signed copy from the
        // first pass from being taken for the second one's.
        fs::remove(signedFile);
        ASSERT_EQ(run("osslsigncode sign -certs " + (m_dir / "cert.pem").string() + " -key " +
                      (m_dir / "clave.pem").string() + " -n Kestrova -in " + unsignedFile.string() +
                      " -out " + signedFile.string()),
                  0)
            << "osslsigncode (Debian: osslsigncode) could not sign: " << log();

        const std::string bytes = readAll(signedFile);
        ASSERT_GT(bytes.size(), withTrailer->size());
        // The headers at the start of the file are enough to find the table, while the full size
        // is passed separately.
        const auto table = certificateTableOffset(bytes.substr(0, 4096), bytes.size());
        ASSERT_TRUE(table) << "the signed file names no certificate table";
        // The signature has to begin at or after the end of the trailer, which shows that signing
        // left the trailer in front of it.
        EXPECT_GE(*table, withTrailer->size());

        const PropertyBlock read = ReadConfigTrailer(signedFile);
        EXPECT_EQ(read.entries, entries);
        // The name is found although it was written as "runstring", so letter case does not
        // matter.
        EXPECT_EQ(ReadConfigValue(read, "RunString"), "\\Juego.exe play.kestrova.test 45210");
        EXPECT_EQ(parseConfigTrailer(bytes).entries, entries);
    }
}

} // namespace
