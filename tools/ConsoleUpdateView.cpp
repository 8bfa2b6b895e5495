/*
 * Writes log lines to standard output and a progress line to standard error, which usually share
 * one terminal. m_progressLineOpen records that the cursor still stands on an unfinished progress
 * line, and whatever prints a whole line calls endProgressLine first. The questions are answered
 * at once, without reading input.
 */
#include "ConsoleUpdateView.h"

#include <unistd.h>

namespace kestrova::updater {

// Asked once, here: output sent to a file or pipe gets no colour codes.
ConsoleUpdateView::ConsoleUpdateView(bool timestamps)
    : m_colour(isatty(STDOUT_FILENO) != 0), m_timestamps(timestamps)
{
}

void ConsoleUpdateView::addLogLine(const std::string& text, LogColour colour)
{
    endProgressLine();
    if (m_timestamps)
        std::printf("[%.6f] ",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count());
    if (m_colour)
        std::printf("\x1b[38;2;%d;%d;%dm%s\x1b[0m\n", colour.red, colour.green, colour.blue, text.c_str());
    else
        std::printf("%s\n", text.c_str());
    // Standard output may be buffered while standard error is not; flushing keeps the two in
    // order.
    std::fflush(stdout);
}

void ConsoleUpdateView::setProgressVisible(bool visible)
{
    // Hiding erases nothing: a line already drawn stays until endProgressLine finishes it.
    m_progressShown = visible;
}

void ConsoleUpdateView::setProgressMaximum(std::int64_t maximum)
{
    m_maximum = maximum;
}

void ConsoleUpdateView::setProgressValue(std::int64_t value)
{
    m_value = value;
}

void ConsoleUpdateView::setProgressText(const std::string& text)
{
    m_text = text;
}

void ConsoleUpdateView::setSizeLabel(const std::string& text)
{
    m_label = text;
    drawProgress();
}

void ConsoleUpdateView::enablePlayButton(const std::filesystem::path&)
{
    endProgressLine();
    std::printf("[Jugar habilitado]\n");
    std::fflush(stdout);
}

void ConsoleUpdateView::showMessageBox(const std::string& text, const std::string& caption, MessageIcon)
{
    endProgressLine();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void ConsoleUpdateView::showWarning(const std::string& text)
{
    endProgressLine();
    std::fprintf(stderr, "Aviso: %s\n", text.c_str());
}

bool ConsoleUpdateView::askRetry(const std::string& text)
{
    showWarning(text);
    return false;
}

bool ConsoleUpdateView::askRepair(const std::string& text)
{
    // An empty std::function would throw when called. The callback runs before `repairs` is read,
    // so it may still change the answer.
    if (onAskRepair)
        onAskRepair();
    showWarning(text);
    return repairs;
}

// The label is the last thing each redraw sets, so the line is drawn then.
void ConsoleUpdateView::drawProgress()
{
    if (!m_progressShown)
        return;
    // The carriage return goes back to the line's start, and `\x1b[K` clears what a longer earlier
    // text left behind.
    std::fprintf(stderr, "\r%s %s\x1b[K", m_text.c_str(), m_label.c_str());
    std::fflush(stderr);
    m_progressLineOpen = true;
}

void ConsoleUpdateView::endProgressLine()
{
    if (m_progressLineOpen)
        std::fputc('\n', stderr);
    m_progressLineOpen = false;
}

} // namespace kestrova::updater
