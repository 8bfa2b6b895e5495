/*
 * Turns each call shown to the player into a line with its own leading word and appends it to one
 * list, so the order between different kinds of call is kept and only() can pick out one kind.
 * Questions are recorded the same way, then answered from the scripted answers in the base class.
 * Picture paths are shortened against `folder`, which has to be set before the first of them
 * arrives.
 */
#pragma once

// An UpdateView that writes every call down as one line of text, so a test
// can compare what the player would have seen, in order.

#include "ScriptedRetryAnswers.h"
#include "UpdateInterfaces.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::updater::testing {

class RecordingUpdateView final : public UpdateView, public kestrova::testing::ScriptedRetryAnswers {
public:
    std::vector<std::string> calls;

    void addLogLine(const std::string& text, LogColour c) override
    {
        // A text "Listo" in pure red becomes "log Listo (255,0,0)".
        calls.push_back("log " + text + " (" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                        std::to_string(c.blue) + ")");
    }
    /// Kept apart: the lines the panel never shows.
    void addRunLogLine(const std::string& text) override { runLogLines.push_back(text); }
    std::vector<std::string> runLogLines;
    void setBusyPointer(bool busy) override { calls.push_back(std::string("busy ") + (busy ? "on" : "off")); }
    void setProgressVisible(bool visible) override
    {
        calls.push_back(std::string("bar ") + (visible ? "shown" : "hidden"));
    }
    void setProgressFillPicture(const std::filesystem::path& picture) override
    {
        // Works on the text of the paths alone, so the picture need not exist, and uses forward
        // slashes on every platform: "GRAFICOS/x.jpg" under `folder` is recorded as "fill
        // GRAFICOS/x.jpg".
        calls.push_back("fill " + picture.lexically_relative(folder).generic_string());
    }
    void setProgressMaximum(std::int64_t maximum) override
    {
        calls.push_back("max " + std::to_string(maximum));
    }
    void setProgressValue(std::int64_t value) override { calls.push_back("value " + std::to_string(value)); }
    void setProgressText(const std::string& text) override { calls.push_back("text " + text); }
    void setSizeLabel(const std::string& text) override { calls.push_back("label " + text); }
    void enablePlayButton(const std::filesystem::path& picture) override
    {
        calls.push_back("play " + picture.lexically_relative(folder).generic_string());
    }
    void showMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        // The icon is written as its enumerator's number, so changing those values changes the
        // lines tests compare with.
        calls.push_back("box " + text + " | " + caption + " | icon " +
                        std::to_string(static_cast<int>(icon)));
    }
    void showWarning(const std::string& text) override { calls.push_back("warning " + text); }
    bool askRetry(const std::string& text) override
    {
        // Recorded before the answer is taken, so the question stands ahead of whatever the caller
        // does next.
        calls.push_back("retry? " + text);
        return nextRetryAnswer();
    }
    /// Answered from `retryAnswers` too.
    bool askRepair(const std::string& text) override
    {
        calls.push_back("repair? " + text);
        return nextRetryAnswer();
    }

    /// Only the calls that start with `prefix` (e.g. "log ").
    std::vector<std::string> only(const std::string& prefix) const
    {
        // The picked lines are copies in call order with the prefix still on them. The space at
        // the end of a prefix keeps it to that whole word.
        std::vector<std::string> picked;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(picked),
                     [&](const std::string& call) { return call.starts_with(prefix); });
        return picked;
    }

    // Stays true after the first enablePlayButton(), as long as the test does not clear `calls`.
    bool playEnabled() const { return !only("play ").empty(); }

    // Read when a call is recorded: changing it later leaves earlier lines as they were.
    std::filesystem::path folder; ///< pictures are written relative to it
};

} // namespace kestrova::updater::testing
