#pragma once

// The one stand-in for the HTTP client in tests that need no server: it
// answers from a table and delivers every event through a queue that the
// test drains (run), or that an event loop drains for a window's test, the
// way the real client reports: never from inside the call that started it.

#include "AtomicFile.h"
#include "ByteRanges.h"
#include "UpdateInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater::testing {

struct Answer {
    std::string body;
    bool fails = false;                        ///< connection error (or a non-2xx status)
    bool localFileFails = false;               ///< the file cannot be written
    std::optional<std::int64_t> declared = -1; ///< Content-Length; -1: the body's size
    std::string validator{};                   ///< what identifies this version of the file
    std::optional<std::size_t> breaksAfter{};  ///< the connection breaks once this many bytes are in
    TransferFailure::Reason reason = TransferFailure::Reason::Refused; ///< why it fails
    int status = 0;                                                    ///< with Reason::HttpStatus
    int failsFirst = 0;        ///< the first this many requests fail as `reason` says, the rest are answered
    bool hangs = false;        ///< the server takes the request and never answers
    bool ignoresRange = false; ///< a range is answered with the whole body (a server without ranges)
    /// What ranges are cut from instead of `body` (a server that sends other bytes).
    std::optional<std::string> rangeBody{};
};

/// A transfer that answers from a table and delivers every event through a
/// queue the test drains, the way an event loop would: never from inside the
/// call that started the operation.
class ScriptedTransfer final : public Transfer {
public:
    std::map<std::string, Answer> answers;
    std::vector<std::string> requests;
    std::vector<std::optional<ResumePoint>> resumes;   ///< what each download was asked to go on from
    std::vector<std::optional<std::int64_t>> maximums; ///< the length each download was bounded by
    std::vector<RangeRequest> ranges;                  ///< every range asked for, in order
    std::size_t chunkSize = 1024;
    std::chrono::milliseconds perChunk{1};
    std::chrono::steady_clock::time_point now{};

    void probe(const std::string& url, const std::filesystem::path& file, std::function<void()> done) override
    {
        requests.push_back("probe " + url);
        const Answer* answer = find(url);
        if (answer && answer->hangs)
            return;
        const auto failure = failureOf(url, answer);
        if (!failure)
            kestrova::writeFileAtomically(file, answer->body);
        m_events.push_back([this, failure, done = std::move(done)] {
            m_lastFailure = failure;
            done();
        });
    }

    void fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done) override
    {
        requests.push_back("text " + url);
        const Answer* answer = find(url);
        if (answer && answer->hangs)
            return;
        const auto failure = failureOf(url, answer);
        std::optional<std::string> body;
        if (!failure)
            body = answer->body;
        m_events.push_back([this, failure, done, body] {
            m_lastFailure = failure;
            done(body);
        });
    }

    void startDownload(const std::string& url, const std::filesystem::path& file,
                       const std::optional<ResumePoint>& resume, std::optional<std::int64_t> maximumLength,
                       DownloadListener& listener) override
    {
        requests.push_back("get " + url);
        resumes.push_back(resume);
        maximums.push_back(maximumLength);
        const Answer* answer = find(url);
        if (answer && answer->hangs)
            return;
        if (const auto failure = failureOf(url, answer)) {
            m_events.push_back([&listener, failure] { listener.downloadFailed(*failure); });
            return;
        }
        // Goes on from the resume point only for the same version of the file,
        // as the real transfer does; otherwise the file starts over.
        std::size_t from = 0;
        if (resume && resume->validator == answer->validator && resume->offset > 0 &&
            static_cast<std::size_t>(resume->offset) < answer->body.size() &&
            std::filesystem::file_size(file) == static_cast<std::uintmax_t>(resume->offset))
            from = static_cast<std::size_t>(resume->offset);
        else
            std::ofstream(file, std::ios::binary | std::ios::trunc); // created on the first byte in real life
        const auto declared =
            answer->declared == -1 ? std::optional<std::int64_t>(answer->body.size()) : answer->declared;
        m_events.push_back([&listener, declared, from, validator = answer->validator] {
            listener.downloadStarted({declared, static_cast<std::int64_t>(from), validator});
        });
        const auto body = std::make_shared<const std::string>(answer->body);
        const std::size_t end = std::min(body->size(), answer->breaksAfter.value_or(SIZE_MAX));
        for (std::size_t offset = from; offset < end; offset += chunkSize) {
            m_events.push_back([this, &listener, file, body, offset, end] {
                const std::size_t last = std::min(end, offset + chunkSize);
                std::ofstream(file, std::ios::binary | std::ios::app) << body->substr(offset, last - offset);
                now += perChunk;
                listener.downloadProgress(static_cast<std::int64_t>(last));
            });
        }
        if (end < body->size())
            m_events.push_back([&listener] {
                listener.downloadFailed({TransferFailure::Kind::Connection, "scripted break",
                                         TransferFailure::Reason::ConnectionLost});
            });
        else
            m_events.push_back([&listener, size = body->size()] {
                listener.downloadFinished(static_cast<std::int64_t>(size));
            });
    }

    void fetchRange(const RangeRequest& request, std::function<void(const RangeAnswer&)> done) override
    {
        const auto answer = rangeAnswer(request);
        if (!answer)
            return;
        m_events.push_back([this, answer = *answer, done = std::move(done)] {
            m_lastFailure = answer.failure;
            done(answer);
        });
    }

    void fetchRangeToFile(const RangeRequest& request, const std::filesystem::path& file,
                          std::function<void(const RangeAnswer&)> done) override
    {
        const auto answer = rangeAnswer(request);
        if (!answer)
            return;
        m_events.push_back([this, answer = *answer, file, done = std::move(done)]() mutable {
            if (answer.kind == RangeAnswer::Kind::Partial)
                std::ofstream(file, std::ios::binary | std::ios::trunc) << answer.body;
            else
                std::filesystem::remove(file);
            answer.body.clear();
            m_lastFailure = answer.failure;
            done(answer);
        });
    }

    /// Drops the transfer's own pending events; what others queued through
    /// later() (a delay, a worker's end) still comes, as it would.
    void cancel() override
    {
        requests.push_back("cancel");
        std::erase_if(m_events, [](const Event& event) { return event.fromTransfer; });
    }

    std::optional<TransferFailure> lastFailure() const override { return m_lastFailure; }

    /// Queues an event, as a timer of the event loop would fire it.
    void later(std::function<void()> event) { m_events.push_back(Event(std::move(event), false)); }

    /// How many requests began with `kind` ("probe ", "text ", "get ", "cancel").
    int count(const std::string& kind) const
    {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                              [&](const std::string& r) { return r.starts_with(kind); }));
    }

    /// Runs queued events; `limit` stops early (to act in the middle).
    void run(std::size_t limit = SIZE_MAX)
    {
        while (!m_events.empty() && limit-- > 0) {
            auto event = std::move(m_events.front());
            m_events.pop_front();
            event.run();
        }
    }

private:
    /// What a range request gets, as a server with ranges and If-Range
    /// answers; nothing for one that never answers.
    std::optional<RangeAnswer> rangeAnswer(const RangeRequest& request)
    {
        requests.push_back("range " + request.url + " " + rangeHeaderValue(request.range));
        ranges.push_back(request);
        const Answer* answer = find(request.url);
        if (answer && answer->hangs)
            return std::nullopt;
        RangeAnswer result;
        if (const auto failure = failureOf(request.url, answer)) {
            result.failure = failure;
            return result;
        }
        result.validator = answer->validator;
        if (validatorChanged(request.validator, answer->validator)) {
            result.kind = RangeAnswer::Kind::Changed;
            return result;
        }
        if (answer->ignoresRange) {
            result.kind = RangeAnswer::Kind::NoRanges;
            return result;
        }
        const std::string& bytes = answer->rangeBody ? *answer->rangeBody : answer->body;
        const auto total = static_cast<std::int64_t>(bytes.size());
        const std::int64_t length =
            request.range.suffix ? std::min(request.range.length, total) : request.range.length;
        const std::int64_t first = request.range.suffix ? total - length : request.range.first;
        if (first < 0 || length <= 0 || first + length > total) {
            result.failure = TransferFailure{TransferFailure::Kind::Connection, "scripted 416",
                                             TransferFailure::Reason::HttpStatus, 416};
            return result;
        }
        result.kind = RangeAnswer::Kind::Partial;
        result.first = first;
        result.totalLength = total;
        result.body = bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(length));
        result.bytesReceived = length;
        return result;
    }

    const Answer* find(const std::string& url) const
    {
        const auto it = answers.find(url);
        return it == answers.end() ? nullptr : &it->second;
    }

    /// An address without an answer is a server that is not there.
    std::optional<TransferFailure> failureOf(const std::string& url, const Answer* answer)
    {
        if (answer && answer->failsFirst > m_served[url]++)
            return TransferFailure{TransferFailure::Kind::Connection, "scripted", answer->reason,
                                   answer->status};
        if (!answer)
            return TransferFailure{TransferFailure::Kind::Connection, "scripted",
                                   TransferFailure::Reason::Refused};
        if (answer->localFileFails)
            return TransferFailure{TransferFailure::Kind::LocalFile, "scripted",
                                   answer->reason == TransferFailure::Reason::DiskFull
                                       ? TransferFailure::Reason::DiskFull
                                       : TransferFailure::Reason::NotWritable};
        if (answer->fails)
            return TransferFailure{answer->reason == TransferFailure::Reason::LongerThanSigned
                                       ? TransferFailure::Kind::TooLong
                                       : TransferFailure::Kind::Connection,
                                   "scripted", answer->reason, answer->status};
        return std::nullopt;
    }

    struct Event {
        template <typename Run>
        Event(Run run, bool fromTransfer = true) : run(std::move(run)), fromTransfer(fromTransfer)
        {
        }
        std::function<void()> run;
        bool fromTransfer;
    };
    std::deque<Event> m_events;
    std::optional<TransferFailure> m_lastFailure;
    std::map<std::string, int> m_served;
};

} // namespace kestrova::updater::testing
