// kestrova-patch run as an operator runs it, on real client folders.
#include "AtomicFile.h"
#include "CompanionApply.h"
#include "FolderContent.h"
#include "PatchSignature.h"
#include "ScratchFolder.h"
#include "ShellTool.h"
#include "modUnzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::testing::contentOf;
using kestrova::testing::fileText;
using kestrova::testing::shellQuoted;

using kestrova::testing::Tool;

namespace {

Tool runTool(const std::string& arguments)
{
    return kestrova::testing::runTool("KESTROVA_PATCH_TOOL", arguments);
}

// Bytes that do not compress, the same on every run.
std::string noise(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence repeats exactly. The next line
        // keeps the top byte because the low bits of such a generator cycle quickly: the lowest
        // one just alternates, as multiplier and increment are both odd.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Fixture with two client folders and a server at version 4. Data/big.pak and a.txt change between
// the clients, igual.txt stays equal, viejo.txt exists in the old one only, and two files are new.
class KestrovaPatchToolTest : public ::testing::Test {
protected:
    // Some tests call this again between cases to restore the inputs. It overwrites the files it
    // names but deletes nothing, so archives already published survive a second call.
    void SetUp() override
    {
        const std::string big = noise(3 * 1024 * 1024, 7);
        std::string bigChanged = big;
        // Alters 64 bytes at 4096, 404096 and so on up to 2804096: eight spots, 512 bytes in 3
        // MiB, so a difference is tiny next to the file itself.
        for (std::size_t at = 4096; at + 64 < bigChanged.size(); at += 400000)
            bigChanged.replace(at, 64, noise(64, static_cast<std::uint32_t>(at)));
        ScratchFolder::write(oldClient / "Data/big.pak", big);
        ScratchFolder::write(oldClient / "a.txt", "versión 4");
        ScratchFolder::write(oldClient / "igual.txt", "lo mismo");
        ScratchFolder::write(oldClient / "viejo.txt", "se quita en la 5");
        ScratchFolder::write(newClient / "Data/big.pak", bigChanged);
        ScratchFolder::write(newClient / "a.txt", "versión 5");
        ScratchFolder::write(newClient / "igual.txt", "lo mismo");
        ScratchFolder::write(newClient / "Data/Canción ñ.txt", "nuevo");
        // New and big: there is nothing to take a difference against.
        ScratchFolder::write(newClient / "Sub/nuevo.bin", noise(2 * 1024 * 1024, 9));
        ScratchFolder::write(server / "VEREXE.txt", "4\r\n");
    }

    // `extra` is appended as it stands, so it must begin with a space, as in " --limite 3M".
    Tool create(const std::string& extra = {})
    {
        return runTool("crear " + shellQuoted(oldClient) + " " + shellQuoted(newClient) + " " +
                       shellQuoted(server) + extra);
    }

    // Must stay ahead of the paths below, which are initialised from it in declaration order. The
    // client folder names contain spaces, so commands have to quote them.
    ScratchFolder scratch;
    fs::path oldClient = scratch.path() / "cliente 4";
    fs::path newClient = scratch.path() / "cliente 5";
    fs::path server = scratch.path() / "servidor";
    fs::path archive = server / "update/Parche5.zip";
    fs::path companion = server / "update/Parche5.dif.zip";
};

TEST_F(KestrovaPatchToolTest, CreatePublishesBothArchivesAndTheVersionAndEachMakesTheNewClient)
{
    const Tool made = create();
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(fileText(server / "VEREXE.txt"), "5\r\n");
    // Four: Data/big.pak, a.txt, Data/Canción ñ.txt and Sub/nuevo.bin. igual.txt has the same
    // bytes on both sides and is not counted.
    EXPECT_NE(made.out.find("Archivos cambiados o nuevos   4"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("update/Parche5.dif.zip"), std::string::npos) << made.out;
    // A patch cannot delete: the operator is told which file stays.
    EXPECT_NE(made.out.find("un parche no puede borrarlos"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("  viejo.txt\n"), std::string::npos) << made.out;
    // Nothing of the work left on the server.
    std::vector<std::string> published;
    for (const auto& entry : fs::directory_iterator(server / "update"))
        published.push_back(entry.path().filename().string());
    std::sort(published.begin(), published.end());
    EXPECT_EQ(published, (std::vector<std::string>{"Parche5.dif.zip", "Parche5.zip"}));
    // The differences take a fraction of the full archive.
    EXPECT_LT(fs::file_size(companion) * 2, fs::file_size(archive));

    // What the new client has, except the file a patch cannot take away.
    auto expected = contentOf(oldClient);
    // Entries of the new client replace or join the old ones, which leaves viejo.txt in the
    // expected result.
    for (const auto& [path, bytes] : contentOf(newClient))
        expected[path] = bytes;

    // The full archive through the launcher's own extraction.
    const fs::path full = scratch.path() / "completo";
    fs::copy(oldClient, full, fs::copy_options::recursive);
    std::string description;
    ASSERT_TRUE(modUnzip::Descomprimir(archive, full, description)) << description;
    EXPECT_EQ(contentOf(full), expected);

    // The companion: its manifest names the changed and new files only, the big changed one as a difference.
    const fs::path viaCompanion = scratch.path() / "diferencias";
    fs::copy(oldClient, viaCompanion, fs::copy_options::recursive);
    const auto applied = delta::applyCompanion(companion, 5, viaCompanion);
    ASSERT_TRUE(applied.ok()) << (applied.problems.empty() ? "" : applied.problems.front());
    std::map<std::string, CompanionWay> ways;
    for (const CompanionFile& file : applied.manifest->files) {
        ways[file.path] = file.way;
        EXPECT_EQ(file.produced.size, expected[file.path].size()) << file.path;
        // Old data is recorded exactly for files the old client had: Data/big.pak and a.txt, but
        // not the two new ones.
        EXPECT_EQ(file.old.has_value(), contentOf(oldClient).count(file.path) == 1) << file.path;
    }
    // Comparing whole maps also catches a file that is missing or listed needlessly, such as
    // igual.txt. a.txt travels whole although it has an old version.
    EXPECT_EQ(ways, (std::map<std::string, CompanionWay>{{"Data/big.pak", CompanionWay::Difference},
                                                         {"Data/Canción ñ.txt", CompanionWay::Whole},
                                                         {"Sub/nuevo.bin", CompanionWay::Whole},
                                                         {"a.txt", CompanionWay::Whole}}));
    EXPECT_EQ(contentOf(viaCompanion), expected);

    const Tool checked = runTool("comprobar " + shellQuoted(server) + " " + shellQuoted(oldClient));
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("da lo mismo"), std::string::npos) << checked.out;
}

TEST_F(KestrovaPatchToolTest, WithAKeyBothArchivesAndTheVersionAreSigned)
{
    const signing::KeyPair pair = signing::generateKeyPair();
    const fs::path keyFile = scratch.path() / "clave";
    ScratchFolder::write(keyFile, signing::toBase64(pair.secretKey.data(), pair.secretKey.size()) + "\n");
    const Tool made = create(" --clave " + shellQuoted(keyFile));
    ASSERT_EQ(made.status, 0) << made.out;
    // Each name is relative to the server folder and goes into the verification along with the
    // file; its signature lies beside it with .sig appended.
    for (const std::string name : {"update/Parche5.zip", "update/Parche5.dif.zip", "VEREXE.txt"}) {
        const auto line = signing::parseSignatureLine(fileText(server / (name + ".sig")));
        ASSERT_TRUE(line) << name;
        EXPECT_TRUE(signing::verifyFileLine(pair.publicKey, name, server / name, *line)) << name;
    }
}

TEST_F(KestrovaPatchToolTest, NothingIsPublishedFromBadInput)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string arguments;
        std::string said;
    };
    const std::string clients =
        shellQuoted(oldClient) + " " + shellQuoted(newClient) + " " + shellQuoted(server);
    const Case cases[] = {
        {"two clients alike", [] {},
         "crear " + shellQuoted(oldClient) + " " + shellQuoted(oldClient) + " " + shellQuoted(server),
         "no hay nada que publicar"},
        {"a version file without a number", [&] { ScratchFolder::write(server / "VEREXE.txt", "cinco"); },
         "crear " + clients, "no tiene un número de versión"},
        {"a key that cannot be read", [] {}, "crear " + clients + " --clave /no/existe", "clave privada"},
        {"a limit that is no size", [] {}, "crear " + clients + " --limite 5T",
         "--limite necesita un tamaño"},
    };
    for (const Case& c : cases) {
        // Undoes the previous case's preparation: without it "cinco" would stay in VEREXE.txt, and
        // the key and limit cases could fail for that reason instead of their own.
        SetUp();
        c.prepare();
        // Read after prepare(), because the second case changes the file itself; the comparison is
        // then against "cinco", not "4".
        const std::string before = fileText(server / "VEREXE.txt");
        const Tool run = runTool(c.arguments);
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << c.what << ": " << run.out;
        EXPECT_EQ(fileText(server / "VEREXE.txt"), before) << c.what;
        EXPECT_FALSE(fs::exists(archive)) << c.what;
    }
}

TEST_F(KestrovaPatchToolTest, AnArchiveOverTheLimitIsPointedOut)
{
    // Noise hardly shrinks, so the full archive holds about 5 MiB (3 of big.pak, 2 of nuevo.bin)
    // and exceeds the limit, while the companion needs little more than the 2 MiB of nuevo.bin.
    // Going over only warns: the status is still 0.
    const Tool made = create(" --limite 3M");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find("AVISO: update/Parche5.zip mide"), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find("AVISO: update/Parche5.dif.zip"), std::string::npos) << made.out;
}

TEST_F(KestrovaPatchToolTest, CheckFailsNamingTheFileOfATamperedCompanion)
{
    struct Case {
        const char* what;
        std::function<void()> tamper;
        std::string said;
    };
    // The last case cuts inside Sub/nuevo.bin wherever that entry lies: its 2 MiB of noise make up
    // more than half of the companion, so the midpoint falls in it.
    const Case cases[] = {
        {"a byte of the stored difference flipped",
         [&] {
             std::string bytes = fileText(companion);
             // Relies on the difference lying uncompressed in the zip, where its marker can be
             // searched for. The byte 40 places on is XORed with a nonzero mask, so it is bound to
             // change. A failed ASSERT leaves just this lambda, not the test.
             const auto at = bytes.find("HDIFF");
             ASSERT_NE(at, std::string::npos);
             bytes[at + 40] = static_cast<char>(bytes[at + 40] ^ 0x55);
             ScratchFolder::write(companion, bytes);
         },
         "Data/big.pak: "},
        {"the companion of another new client",
         [&] {
             const fs::path otherServer = scratch.path() / "otro";
             // Starting the second server at 4 too yields a companion with the same name and
             // version. It is intact in itself and disagrees with the full archive just in a.txt,
             // so only comparing the results reveals it.
             ScratchFolder::write(otherServer / "VEREXE.txt", "4\r\n");
             ScratchFolder::write(newClient / "a.txt", "otra versión 5");
             ASSERT_EQ(runTool("crear " + shellQuoted(oldClient) + " " + shellQuoted(newClient) + " " +
                               shellQuoted(otherServer))
                           .status,
                       0);
             fs::copy_file(otherServer / "update/Parche5.dif.zip", companion,
                           fs::copy_options::overwrite_existing);
         },
         "Distinto: a.txt"},
        {"cut short", [&] { fs::resize_file(companion, fs::file_size(companion) / 2); }, "Sub/nuevo.bin: "},
    };
    for (const Case& c : cases) {
        // Clears the archives of the previous case. SetUp() then puts VEREXE.txt back to 4, so
        // create() makes number 5 again, and restores the a.txt that the second case rewrote.
        fs::remove_all(server);
        SetUp();
        ASSERT_EQ(create().status, 0) << c.what;
        c.tamper();
        const Tool checked = runTool("comprobar " + shellQuoted(server) + " " + shellQuoted(oldClient));
        // Exactly 1, since runTool gives 124 for a timeout and -1 when the tool's variable is
        // unset, and neither is a failed check.
        EXPECT_EQ(checked.status, 1) << c.what << ": " << checked.out;
        EXPECT_NE(checked.out.find(c.said), std::string::npos) << c.what << ": " << checked.out;
        EXPECT_NE(checked.out.find("NO da lo mismo"), std::string::npos) << c.what << ": " << checked.out;
    }
}

} // namespace
