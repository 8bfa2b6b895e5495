// Closing the files the writers wrote, on threads of their own.
#pragma once

#include "EntryWriter.h"
#include "ExtractionFailure.h"
#include "WorkerPool.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrova::updater {

/// Closes and dates written files (closeWritten) on a few threads of the
/// pool, so that a writer goes on with its next file meanwhile: on Windows
/// a scanner may keep each close waiting while it reads the file, which
/// with many small files is most of the time an extraction takes. A close
/// that fails is reported with the file's place in the writers' order, as
/// the writer's own failure would be; finish() returns only once every file
/// handed over is closed, so that nothing is placed before.
class ClosingQueue {
public:
    using Failed = std::function<void(std::size_t order, ExtractionFailure failure)>;

    /// `threads` closers (at least one); a writer that hands over a file
    /// while `waiting` others wait for a closer waits itself.
    ClosingQueue(std::size_t threads, std::size_t waiting, Failed failed);
    /// finish()
    ~ClosingQueue();
    ClosingQueue(const ClosingQueue&) = delete;
    ClosingQueue& operator=(const ClosingQueue&) = delete;

    /// Hands over `out`, left open by writeEntryData or writeEntryBytes for
    /// `staged`, the `order`-th file of the writers.
    void close(std::ofstream out, const StagedFile& staged, std::size_t order);

    /// Waits until every file handed over is closed.
    void finish();

private:
    struct Item {
        std::ofstream out;
        StagedFile staged;
        std::size_t order = 0;
    };
    void serve();

    Failed m_failed;
    std::size_t m_waiting;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    bool m_finishing = false;
    std::vector<WorkerPool::Task> m_closers;
};

} // namespace kestrova::updater
