#pragma once

#include "UpdateInterfaces.h"

#include <QObject>

#include <atomic>
#include <thread>

namespace kestrova::updater {

/// BackgroundWork on a thread of its own; `done` comes back through the event
/// loop of the thread that owns this object.
class ThreadedWork final : public QObject, public BackgroundWork {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThreadedWork)

public:
    explicit ThreadedWork(QObject* parent = nullptr);
    /// Waits for running work: the program never ends in the middle of it.
    ~ThreadedWork() override;

    void run(std::function<void()> work, std::function<void()> done) override;
    void finishNow() override;
    void post(std::function<void()> then) override;

private:
    std::thread m_thread;
    std::function<void()> m_done;
    std::atomic<quint64> m_generation{0}; ///< read by post() from the work's threads
};

} // namespace kestrova::updater
