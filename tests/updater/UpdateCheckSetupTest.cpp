/*
 * Checks two helpers that prepare an update check: the choice of the decimal separator from the
 * locale's text, and the setup, which hands back a non-null object once the settings' key field is
 * filled.
 */
#include "UpdateCheckSetup.h"

#include "NetworkTransfer.h"
#include "ZipExtractor.h"
#include "support/RecordingUpdateView.h"

#include <gtest/gtest.h>

using namespace kestrova::updater;

TEST(UpdateCheckSetupTest, DecimalSeparatorIsTheLocalesWhenTheLabelCanHoldIt)
{
    const struct {
        const char* what;
        std::u16string locale;
        // One byte wide: the table expects the point when the locale's text is empty, longer than
        // one unit, or neither point nor comma.
        char expected;
    } cases[] = {
        {"a point", u".", '.'},
        {"a comma", u",", ','},
        {"the Arabic separator", u"\u066B", '.'},
        {"a non-breaking space", u"\u00A0", '.'},
        {"a plain space", u" ", '.'},
        {"two units", u".,", '.'},
        {"nothing", u"", '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decimalSeparatorOf(c.locale), c.expected);
    }
}

TEST(UpdateCheckSetupTest, SignaturesAreAskedForOnlyWhenTheSettingsCarryAKey)
{
    NetworkTransfer transfer;
    ZipExtractor extractor;
    kestrova::updater::testing::RecordingUpdateView view;
    UpdateCheck check(transfer, extractor, view);
    UpdaterSettings settings;
    EXPECT_EQ(configureUpdateCheck(check, settings), nullptr);
    settings.Clave_Publica = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    EXPECT_NE(configureUpdateCheck(check, settings), nullptr);
}
