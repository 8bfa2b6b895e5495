/*
 * Checks the decision taken from the server's version text and the local version read from disk.
 * planVersions returns a variant: a VersionPlan with both versions and their difference when the
 * check goes on, or a VersionRefusal with an outcome and user-facing texts when it stops.
 * versionDifference supplies the range rule, tested on its own first.
 */
#include "VersionPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

using namespace kestrova::updater;

namespace {

TEST(VersionPlanTest, DifferenceMustFitSixteenBits)
{
    // The result is the first argument minus the second. -1 - 32767 is -32768 and just fits, while
    // 32767 - (-1) is 32768, one too many, and gives nullopt.
    EXPECT_EQ(versionDifference(8, 5), 3);
    EXPECT_EQ(versionDifference(7, 9), -2);
    EXPECT_EQ(versionDifference(32767, 0), 32767);
    EXPECT_EQ(versionDifference(-1, 32767), -32768);
    EXPECT_EQ(versionDifference(32767, -1), std::nullopt);
    EXPECT_EQ(versionDifference(-32768, 1), std::nullopt);
}

TEST(VersionPlanTest, TheVersionsDecideThePatchesOrWhyTheCheckStops)
{
    const VersionRead five{true, 5, {}};
    // Its version is 0, yet it must not count as version 0: with server "7" the result is a
    // refusal, not a difference of 7.
    const VersionRead damaged{false, 0, "no es un número"};
    const std::string noNumber = "Motivo: VEREXE.txt no contiene un número de versión.";
    // An empty server text is refused, unlike an empty local file, which reads as 0. Going back
    // from 5 to 3 gives -2 when updates are unsigned but is refused when they are signed; equal
    // versions pass even then.
    const struct {
        const char* what;
        std::string server;
        VersionRead local;
        bool signedUpdates;
        std::optional<std::int16_t> difference; ///< set when the check goes on
        CheckOutcome outcome;                   ///< when it stops
        std::string line;
        std::string reason;
    } cases[] = {
        {"three patches behind", " 8 \r\n", five, false, 3, {}, {}, {}},
        {"current", "5", five, true, 0, {}, {}, {}},
        {"the server went back", "3", five, false, -2, {}, {}, {}},
        {"from a negative version to 0", "0", VersionRead{true, -2, {}}, false, 2, {}, {}, {}},
        {"signed, and the server went back", "3", five, true, std::nullopt, CheckOutcome::OlderSignedVersion,
         "La versión del servidor (3) es anterior a la del cliente (5); con actualizaciones firmadas no se "
         "vuelve atrás.",
         ""},
        {"no number from the server", "<html>", five, false, std::nullopt, CheckOutcome::BadServerVersion,
         "No se pudo leer la versión del servidor.", noNumber},
        {"a negative server version", "-1", five, false, std::nullopt, CheckOutcome::BadServerVersion,
         "No se pudo leer la versión del servidor.", noNumber},
        {"the server is judged before the client", "", damaged, false, std::nullopt,
         CheckOutcome::BadServerVersion, "No se pudo leer la versión del servidor.", noNumber},
        {"a damaged local file", "7", damaged, true, std::nullopt, CheckOutcome::BadLocalVersion,
         "La versión local (INIT\\Update.ini) no es válida.", ""},
        {"too far apart for 16 bits", "32767", VersionRead{true, -1, {}}, false, std::nullopt,
         CheckOutcome::VersionOutOfRange,
         "La diferencia entre la versión local y la del servidor es demasiado grande.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decided = planVersions(c.server, c.local, c.signedUpdates);
        if (c.difference) {
            // Asserted first because std::get throws on the wrong alternative.
            ASSERT_TRUE(std::holds_alternative<VersionPlan>(decided));
            const auto& plan = std::get<VersionPlan>(decided);
            EXPECT_EQ(plan.difference, *c.difference);
            EXPECT_EQ(plan.local, c.local.version);
            // The table holds the server version only as text, so the expected number is rebuilt:
            // 5 + 3 = 8 for " 8 \r\n", and -2 + 2 = 0 for "0".
            EXPECT_EQ(plan.remote, c.local.version + *c.difference);
        } else {
            ASSERT_TRUE(std::holds_alternative<VersionRefusal>(decided));
            const auto& refusal = std::get<VersionRefusal>(decided);
            EXPECT_EQ(refusal.outcome, c.outcome);
            EXPECT_EQ(refusal.line, c.line);
            EXPECT_EQ(refusal.reason, c.reason);
        }
    }
}

} // namespace
