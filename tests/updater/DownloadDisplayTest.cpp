/*
 * Drives the download display through the steps of a download and compares the calls it makes on a
 * recording view, in order and word for word. A download goes through requested(), started() with
 * the announced length and the bytes already there, progress() and finished(). The clock is a
 * variable of the fixture, so the pace of the redraws is tested without waiting. The display keeps
 * state between downloads, and the tables reuse one display to show that a new request starts
 * afresh.
 */
#include "DownloadDisplay.h"

#include "support/RecordingUpdateView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova::updater;
using namespace std::chrono_literals;
using kestrova::updater::testing::RecordingUpdateView;

namespace {

class DownloadDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.folder = "/cliente";
        // The function reads `now` at each call, so a test moves time on just by changing the
        // member.
        display.setClock([this] { return now; });
    }

    // Declared before the display, which is built with it.
    RecordingUpdateView view;
    DownloadDisplay display{view};
    std::chrono::steady_clock::time_point now{};
};

TEST_F(DownloadDisplayTest, AFullBarIsTheLengthTheAnswerAnnounced)
{
    // A length of 0 and no length draw the same "max 0". They differ in what the display reports:
    // 0 is an announced length, while a missing or negative one counts as unknown.
    const struct {
        std::optional<std::int64_t> total;
        std::string maximum;
        std::optional<std::int64_t> announced;
        bool unknown;
    } cases[] = {
        {2048, "max 2048", 2048, false},
        {0, "max 0", 0, false},
        {std::nullopt, "max 0", std::nullopt, true},
        {-1, "max 0", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        view.calls.clear();
        // From the second row on, this call must also forget the length of the row before.
        display.requested("/cliente/INIT/GRAFICOS/AU_Barra.jpg");
        EXPECT_FALSE(display.announcedLength().has_value()) << "nothing is known before an answer";
        EXPECT_FALSE(display.lengthUnknown()) << "nothing is known before an answer";
        display.started(c.total, 0);
        // The path is shown relative to the view's folder, "/cliente".
        EXPECT_EQ(view.calls.at(0), "fill INIT/GRAFICOS/AU_Barra.jpg");
        EXPECT_EQ(view.calls.at(1), c.maximum);
        EXPECT_EQ(display.announcedLength(), c.announced);
        EXPECT_EQ(display.lengthUnknown(), c.unknown);
    }
}

TEST_F(DownloadDisplayTest, AResumedDownloadSaysSoAndTheBarStartsFromWhatIsThere)
{
    // Half of the file is already there: 2500 of 5000 bytes give 50% and 0.0025 MB, drawn at the
    // start before any new piece arrives.
    display.requested("/cliente/INIT/GRAFICOS/AU_Barra.jpg");
    display.started(5000, 2500);
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "fill INIT/GRAFICOS/AU_Barra.jpg",
                              "max 5000",
                              "log Descarga iniciada. (0,255,0)",
                              "log Se reanuda la descarga interrumpida. (0,255,0)",
                              "value 2500",
                              "text [50% Completado.]",
                              "label 0.0025MBs de 0.005MBs",
                          }));
}

TEST_F(DownloadDisplayTest, RedrawsComeOncePerIntervalAndTheLastStateIsAlwaysShown)
{
    // In the first row the piece at 10 ms comes too soon after the one at 0 ms and is skipped, and
    // the one at 60 ms is drawn. The last, 10 ms later, is held back until finished() draws it. In
    // the second row 4096 was already drawn and must not appear twice. The closing "value 0"
    // empties the bar.
    const struct {
        const char* what;
        std::vector<std::pair<std::chrono::milliseconds, std::int64_t>> progress; ///< when, how many bytes
        std::vector<std::string> values; ///< the bar's values, in order
    } cases[] = {
        {"the last piece held back by the pace",
         {{0ms, 1024}, {10ms, 2048}, {60ms, 3072}, {70ms, 4096}},
         {"value 0", "value 1024", "value 3072", "value 4096", "value 0"}},
        {"the last piece already shown",
         {{0ms, 1024}, {60ms, 4096}},
         {"value 0", "value 1024", "value 4096", "value 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.calls.clear();
        const auto t0 = now;
        display.requested("/cliente/INIT/GRAFICOS/AU_Barra.jpg");
        display.started(4096, 0);
        for (const auto& [when, bytes] : c.progress) {
            now = t0 + when;
            display.progress(bytes);
        }
        display.finished(4096);
        EXPECT_EQ(view.only("value "), c.values);
        const auto tail = std::vector<std::string>(view.calls.end() - 3, view.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"log Descarga finalizada (0,255,0)", "label 4096bytes",
                                                  "value 0"}));
        // Puts the next row's start well away from this row's last redraw.
        now += 1s;
    }
}

TEST_F(DownloadDisplayTest, TheSizeLabelUsesThePlayersDecimalSeparator)
{
    display.setDecimalSeparator(',');
    display.requested("/cliente/INIT/GRAFICOS/AU_Barra.jpg");
    display.started(std::nullopt, 0);
    // Moves time on so that the next piece is not held back by the pace.
    now += 1s;
    display.progress(2500000);
    EXPECT_EQ(view.only("label ").back(), "label 2,5MBs");
    EXPECT_EQ(view.only("text ").back(), "text ") << "no percentage without a length";
}

} // namespace
