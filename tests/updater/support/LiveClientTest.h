#pragma once

// The update check as the player runs it, against a real HTTP server on
// 127.0.0.1 serving real zip files: the Qt Network transfer, the libarchive
// extractor and a client folder at version 5.

#include "NetworkTransfer.h"
#include "ScratchFolder.h"
#include "UpdateCheck.h"
#include "ZipExtractor.h"
#include "ZipFixture.h"
#include "support/PatchServer.h"
#include "support/RecordingUpdateView.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::updater::testing {

class LiveClientTest : public ::testing::Test {
protected:
    void SetUp() override { makeClient(m_temp.path() / "Cliente Kestrova"); }

    /// A client at version 5 in `folder`.
    void makeClient(const std::filesystem::path& folder)
    {
        m_client = folder;
        std::filesystem::create_directories(client() / "INIT" / "GRAFICOS");
        kestrova::testing::writeBytes(client() / "Juego.exe", "game v5");
        setLocal(" 5 \r\n");
        view.folder = client();
    }

    const std::filesystem::path& client() const { return m_client; }
    void setLocal(const std::string& bytes)
    {
        kestrova::testing::writeBytes(client() / "INIT" / "Update.ini", bytes);
    }
    std::string local() const { return kestrova::testing::readBytes(client() / "INIT" / "Update.ini"); }

    /// A real zip for patch N: a file of its own, and a new Juego.exe.
    std::string patchZip(int n, std::size_t ownFileSize)
    {
        const std::filesystem::path zip = m_temp.path() / ("built" + std::to_string(n) + ".zip");
        kestrova::testing::writeZip(
            zip, {kestrova::testing::zipFile("Juego.exe", "game v" + std::to_string(n)),
                  kestrova::testing::zipFile("data/parche" + std::to_string(n) + ".txt",
                                             std::string(ownFileSize, char('a' + n % 26)))});
        return kestrova::testing::readBytes(zip);
    }

    /// Runs one whole check against `url`, `verifier` checking signatures
    /// when given, and waits at most 30 s for its end.
    CheckOutcome runCheck(const std::string& url, SignatureVerifier* verifier = nullptr)
    {
        NetworkTransfer transfer(limits);
        ZipExtractor extractor;
        UpdateCheck check(transfer, extractor, view);
        check.setSignatureVerifier(verifier);
        std::optional<CheckOutcome> outcome;
        EXPECT_TRUE(check.start(url, client(), [&](CheckOutcome o) { outcome = o; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            << "waited 30 s for the check to end";
        return outcome.value_or(CheckOutcome::Cancelled);
    }

    ScratchFolder m_temp;
    std::filesystem::path m_client;
    PatchServer server;
    NetworkTransfer::Limits limits;
    RecordingUpdateView view;
};

} // namespace kestrova::updater::testing
