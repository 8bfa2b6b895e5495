// Links, FIFOs and oversized files planted where the programs keep their own
// small files: the version, the settings store and its lock. None is followed,
// none makes a program wait, none is read whole.

#include "AtomicFile.h"
#include "FileRegistry.h"
#include "Registros.h"
#include "RegistryBackend.h"
#include "RegularFile.h"
#include "RunLog.h"
#include "ScratchFolder.h"
#include "VersionFile.h"
#include "support/FifoWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

namespace fs = std::filesystem;
using namespace kestrova;
using kestrova::Registros::Guardar_Registro;
using kestrova::Registros::Leer_Registro;
using kestrova::updater::Leer_Version;
using kestrova::updater::testing::FifoWatchdog;

namespace {

constexpr std::chrono::milliseconds kDeadline{10000};

class PlantedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        victim = folder / "victim.txt";
        std::ofstream(victim, std::ios::binary) << " 7 \r\n";
    }

    void plantFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

    ScratchFolder scratch;
    fs::path folder = scratch.path();
    fs::path victim; ///< what a planted link points at
};

// The run log, opened at every start: what stands under its name is never
// written through nor waited on, and the run goes on without a log.
TEST_F(PlantedFilesTest, TheRunLogIsNeverWrittenThroughALinkNorWaitsOnAFifo)
{
    const fs::path log = folder / "patchwarden.log";
    const fs::path elsewhere = folder / "elsewhere.txt";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO", [&] { plantFifo(log); }},
        {"a dangling link", [&] { fs::create_symlink(elsewhere, log); }},
        {"a link to a file", [&] { fs::create_symlink(victim, log); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        fs::remove(folder / "patchwarden.log.1");
        fs::remove(elsewhere);
        c.plant();
        kestrova::updater::RunLog run(log);
        bool opened = false;
        {
            const FifoWatchdog watchdog(log, kDeadline, FifoWatchdog::Waiter::Writer);
            opened = run.open();
            EXPECT_FALSE(watchdog.fired()) << "opening the log waited on a FIFO";
        }
        // A link to a plain file is set aside as the previous run's log (a
        // rename of the link itself); anything else stays and is not written.
        if (opened)
            run.write("línea", std::chrono::system_clock::now());
        EXPECT_FALSE(fs::exists(elsewhere)) << "the log was created through a dangling link";
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), " 7 \r\n") << "written through a link";
    }
}

TEST_F(PlantedFilesTest, LinksAndFifosAreNotRead)
{
    fs::create_symlink(victim, folder / "link");
    plantFifo(folder / "fifo");
    for (const char* name : {"link", "fifo"}) {
        SCOPED_TRACE(name);
        const FifoWatchdog watchdog(folder / "fifo", kDeadline);
        const auto content = readRegularFile(folder / name, 64 * 1024);
        EXPECT_EQ(content.status, RegularFileStatus::NotRegular);
        EXPECT_TRUE(content.bytes.empty());
        EXPECT_FALSE(watchdog.fired()) << "opening the FIFO waited for a writer";
    }
}

TEST_F(PlantedFilesTest, VersionFileThatIsNoPlainFileIsRefused)
{
    const fs::path version = folder / "Update.ini";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to another file", [&] { fs::create_symlink(victim, version); }},
        {"a FIFO", [&] { plantFifo(version); }},
        {"300 MB",
         [&] {
             std::ofstream(version, std::ios::binary) << " 5 ";
             fs::resize_file(version, 300u << 20);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(version);
        c.plant();
        const FifoWatchdog watchdog(version, kDeadline);
        const auto read = Leer_Version(version);
        EXPECT_FALSE(read.ok);
        EXPECT_FALSE(watchdog.fired()) << "reading the version waited on a FIFO";
    }
    fs::remove(version);
    EXPECT_TRUE(Leer_Version(version).ok); // a missing file is still version 0
}

TEST_F(PlantedFilesTest, SettingsStoreAndItsLockAreNeverFollowedNorWaitedOn)
{
    const fs::path store = folder / "kestrova" / "registry.reg";
    const fs::path lock = folder / "kestrova" / "registry.reg.lock";
    const fs::path outside = folder / "outside-lock";
    const struct {
        const char* what;
        std::function<void()> plant;
        fs::path fifo;
    } cases[] = {
        {"the store is a FIFO", [&] { plantFifo(store); }, store},
        {"the lock is a FIFO", [&] { plantFifo(lock); }, lock},
        {"the lock links elsewhere", [&] { fs::create_symlink(outside, lock); }, {}},
        {"the store links to another file", [&] { fs::create_symlink(victim, store); }, {}},
        {"the store is 300 MB",
         [&] {
             std::ofstream(store, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n";
             fs::resize_file(store, 300u << 20);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder / "kestrova");
        fs::create_directories(folder / "kestrova");
        c.plant();
        const FifoWatchdog watchdog(c.fifo.empty() ? folder / "no-fifo" : c.fifo, kDeadline);
        FileRegistry registry(store);
        Guardar_Registro(registry, reg::kCurrentUser, "Software\\Kestrova\\Client\\Config", "WindowMode", 1);
        EXPECT_EQ(
            Leer_Registro(registry, reg::kCurrentUser, "Software\\Kestrova\\Client\\Config", "WindowMode", 0),
            0);
        EXPECT_FALSE(watchdog.fired()) << "the store waited on a FIFO";
        EXPECT_FALSE(fs::exists(outside)) << "the lock was created through the link";
        EXPECT_EQ(readRegularFile(victim, 1024).bytes, " 7 \r\n");
    }
}

// The temporary file of every atomic write (the version, the resume
// records, the settings store, the journal): whatever stands under its name
// is neither followed nor truncated, and the write still succeeds.
TEST_F(PlantedFilesTest, AnAtomicWritesTemporaryNameIsNeverWrittenThrough)
{
    const fs::path target = folder / "Update.ini";
    const fs::path temporary = folder / "Update.ini.tmp";
    const fs::path elsewhere = folder / "elsewhere.txt";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file", [&] { fs::create_symlink(victim, temporary); }},
        {"a dangling link", [&] { fs::create_symlink(elsewhere, temporary); }},
        {"a FIFO", [&] { plantFifo(temporary); }},
        {"a file", [&] { std::ofstream(temporary, std::ios::binary) << "left"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(temporary);
        fs::remove(target);
        c.plant();
        const auto before = fs::symlink_status(temporary).type();
        bool written = false;
        {
            const FifoWatchdog watchdog(temporary, kDeadline, FifoWatchdog::Waiter::Writer);
            written = writeFileAtomically(target, " 8 \r\n");
            EXPECT_FALSE(watchdog.fired()) << "the write waited on a FIFO";
        }
        EXPECT_TRUE(written);
        // Read without waiting: a FIFO renamed into its place must not hang the test.
        EXPECT_EQ(readRegularFile(target, 1024).bytes, " 8 \r\n");
        EXPECT_EQ(readWholeFile(victim).value_or("<missing>"), " 7 \r\n") << "written through a link";
        EXPECT_FALSE(fs::exists(elsewhere)) << "created through a dangling link";
        EXPECT_EQ(fs::symlink_status(temporary).type(), before) << "what was planted is gone";
        if (c.what == std::string("a file")) {
            EXPECT_EQ(readWholeFile(temporary).value_or("<missing>"), "left");
        }
    }
    // Nothing but the target and what was planted: no temporary file left.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 3u); // victim.txt, Update.ini, Update.ini.tmp
}

// A download in progress is opened for writing as it stands: a link (to a
// file or to nowhere), a FIFO or a folder in its place is refused on the open
// file itself, so nothing can be swapped in between a check and the writing.
TEST_F(PlantedFilesTest, ADownloadIsNeverOpenedThroughALinkNorWaitsOnAFifo)
{
    const fs::path part = folder / "Parche6.zip.part";
    const fs::path elsewhere = folder / "elsewhere.txt";
    const struct {
        const char* what;
        std::function<void()> plant;
        OpenedRegularFile::Status status;
    } cases[] = {
        {"nothing yet", [] {}, OpenedRegularFile::Status::Opened},
        {"bytes of an earlier attempt", [&] { std::ofstream(part, std::ios::binary) << "PK"; },
         OpenedRegularFile::Status::Opened},
        {"a link to a file", [&] { fs::create_symlink(victim, part); },
         OpenedRegularFile::Status::NotRegular},
        {"a dangling link", [&] { fs::create_symlink(elsewhere, part); },
         OpenedRegularFile::Status::NotRegular},
        {"a FIFO", [&] { plantFifo(part); }, OpenedRegularFile::Status::NotRegular},
        {"a folder", [&] { fs::create_directory(part); }, OpenedRegularFile::Status::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(part);
        c.plant();
        const bool earlier = fs::is_regular_file(fs::symlink_status(part));
        OpenedRegularFile opened;
        {
            const FifoWatchdog watchdog(part, kDeadline, FifoWatchdog::Waiter::Writer);
            opened = openRegularFileForWriting(part);
            EXPECT_FALSE(watchdog.fired()) << "opening the download waited on a FIFO";
        }
        // A folder may be refused as not regular or as not openable, by platform.
        if (c.status == OpenedRegularFile::Status::Failed) {
            EXPECT_NE(opened.status, OpenedRegularFile::Status::Opened);
        } else {
            EXPECT_EQ(opened.status, c.status) << opened.error;
        }
        if (opened.status == OpenedRegularFile::Status::Opened) {
            EXPECT_GE(opened.descriptor, 0);
            EXPECT_EQ(::write(opened.descriptor, "x", 1), 1);
            closeFileDescriptor(opened.descriptor);
            EXPECT_EQ(readWholeFile(part).value_or("<missing>"), earlier ? "xK" : "x"); // kept, not truncated
        } else {
            EXPECT_EQ(opened.descriptor, -1);
        }
        EXPECT_EQ(readWholeFile(victim).value_or("<missing>"), " 7 \r\n") << "opened through a link";
        EXPECT_FALSE(fs::exists(elsewhere)) << "created through a dangling link";
    }
}

} // namespace
