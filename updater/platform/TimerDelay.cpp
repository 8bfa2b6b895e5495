#include "TimerDelay.h"

namespace kestrova::updater {

TimerDelay::TimerDelay(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Taken out first: the callback may ask for the next wait at once.
        auto then = std::move(m_then);
        m_then = nullptr;
        if (then)
            then();
    });
}

void TimerDelay::after(std::chrono::milliseconds wait, std::function<void()> then)
{
    m_then = std::move(then);
    m_timer.start(wait);
}

void TimerDelay::cancel()
{
    m_timer.stop();
    m_then = nullptr;
}

} // namespace kestrova::updater
