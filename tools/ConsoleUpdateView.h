#pragma once

#include <functional>

#include "UpdateInterfaces.h"

#include <chrono>
#include <cstdio>

namespace kestrova::updater {

/// Shows the update check on a terminal: log lines on standard output (in
/// their colour when it is a terminal), the bar and the label on one line of
/// standard error that is rewritten in place.
class ConsoleUpdateView final : public UpdateView {
public:
    /// `timestamps`: each log line starts with the seconds since the view was made.
    explicit ConsoleUpdateView(bool timestamps = false);

    void addLogLine(const std::string& text, LogColour colour) override;
    void setBusyPointer(bool) override {}
    void setProgressVisible(bool visible) override;
    void setProgressFillPicture(const std::filesystem::path&) override {}
    void setProgressMaximum(std::int64_t maximum) override;
    void setProgressValue(std::int64_t value) override;
    void setProgressText(const std::string& text) override;
    void setSizeLabel(const std::string& text) override;
    void enablePlayButton(const std::filesystem::path& picture) override;
    void showMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void showWarning(const std::string& text) override;
    /// A terminal offers no button: the text is shown and the check ends.
    bool askRetry(const std::string& text) override;
    /// The terminal's command already said whether to repair.
    bool askRepair(const std::string& text) override;
    bool repairs = false;
    /// Called when a full check found damaged files.
    std::function<void()> onAskRepair;

private:
    void drawProgress();
    void endProgressLine();

    bool m_colour = false;
    bool m_timestamps = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_progressShown = false;
    bool m_progressLineOpen = false;
    std::int64_t m_maximum = 0;
    std::int64_t m_value = 0;
    std::string m_text;
    std::string m_label;
};

} // namespace kestrova::updater
