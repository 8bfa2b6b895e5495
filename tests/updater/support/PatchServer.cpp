/*
 * Answers GET requests from a table of replies, using one catch-all handler that runs on the
 * server's own threads. For each request the handler writes down what was asked, looks the path
 * up, then sends the reply itself or installs a content provider that the library calls later to
 * produce the body. The tests and those threads share the replies and the records, so both are
 * touched only under m_mutex once the server runs. The constructor returns only when the loop is
 * running, and the destructor raises m_stopping first so that replies still waiting let go.
 */
#include "PatchServer.h"

#include "../../support/WaitUntil.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace kestrova::updater::testing {

namespace {
// Taken off the front of a path before it is recorded or looked up: "/cliente/VEREXE.txt" becomes
// "VEREXE.txt", while "/other.txt" stays as it is, slash included.
const std::string base = "/cliente/";
}

PatchServer::PatchServer() : PatchServer(std::make_unique<httplib::Server>(), "http") {}

// SSLServer derives from Server, so the handler and the start-up are the same for both schemes;
// only url() shows the difference.
PatchServer::PatchServer(const std::string& certificateFile, const std::string& keyFile)
    : PatchServer(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str()), "https")
{
}

PatchServer::PatchServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : m_server(std::move(server)), m_scheme(std::move(scheme))
{
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::string path = request.path;
        if (path.starts_with(base))
            path = path.substr(base.size());
        {
            // Recorded before the reply is chosen, so requests that end in a 404 or a scripted
            // failure are seen too. A header the client did not send is recorded as an empty
            // string.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(
                {path, request.get_header_value("Range"), request.get_header_value("If-Range")});
            m_userAgents.push_back(request.get_header_value("User-Agent"));
        }
        // The library would cut every body to a requested range on its own,
        // even under a 200 status; ranges are answered here, only where a
        // reply says so.
        const_cast<httplib::Request&>(request).ranges.clear();
        // find() takes m_mutex itself, so the lock above has to be released by now. What comes
        // back is a copy: a set() made during the answer only affects later requests.
        const auto reply = find(path);
        if (reply && reply->failFirst > 0) {
            {
                // The count goes down in the table because `reply` is a copy. With failFirst at 2,
                // the first two requests get failStatus and the third gets the real reply.
                std::lock_guard lock(m_mutex);
                --m_replies[path].failFirst;
            }
            response.status = reply->failStatus;
            response.set_content("<html><body>Error</body></html>", "text/html");
            return;
        }
        if (!reply) {
            response.status = 404;
            response.set_content("<html><body>Not Found</body></html>", "text/html");
            return;
        }
        response.status = reply->status;
        // Providers run after this handler has returned, so they hold the body through a shared
        // pointer and take `reply` by value; references to locals would dangle.
        const auto body = std::make_shared<const std::string>(reply->body);
        switch (reply->kind) {
        case Reply::Kind::Body:
            response.set_content(*body, reply->status == 200 ? "application/zip" : "text/html");
            break;
        case Reply::Kind::Cut:
        case Reply::Kind::Longer:
            response.set_content_provider(
                reply->declared, "application/zip",
                [body, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    // With declared 100 and sent 40, Cut writes 40 bytes and drops the connection,
                    // leaving the client 60 short. `sent` is used as given here, so it must not
                    // exceed the body's size.
                    const std::size_t count = reply->kind == Reply::Kind::Cut ? reply->sent : body->size();
                    sink.write(body->data(), count);
                    // Cut: returning false drops the connection early.
                    return reply->kind == Reply::Kind::Longer;
                });
            break;
        case Reply::Kind::NoLength:
        case Reply::Kind::Chunked: {
            const bool chunked = reply->kind == Reply::Kind::Chunked;
            auto provider = [body, chunked](std::size_t offset, httplib::DataSink& sink) {
                // A 10000-byte body goes out as 4096, 4096 and 1808 bytes, one piece a call. An
                // empty body gives a piece of 0, writes nothing and goes straight to the ending
                // below.
                const std::size_t piece = std::min<std::size_t>(4096, body->size() - offset);
                if (piece > 0)
                    sink.write(body->data() + offset, piece);
                if (offset + piece < body->size())
                    return true;
                // The body ends with the connection: close it rather than
                // keep it alive (returning false drops it at once).
                if (chunked)
                    sink.done();
                return chunked;
            };
            if (chunked)
                response.set_chunked_content_provider("application/zip", provider);
            else
                response.set_content_provider("application/zip", provider);
            break;
        }
        case Reply::Kind::Stall:
            response.set_content_provider(
                reply->declared, "application/zip",
                [this, body, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0)
                        sink.write(body->data(), reply->sent);
                    // Holds the connection open in silence. Without the look at m_stopping, the
                    // destructor's join would wait for this thread as long as the client stayed
                    // connected.
                    while (!m_stopping && sink.is_writable())
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
            break;
        case Reply::Kind::Endless:
            response.set_content_provider(
                "application/octet-stream", [this, body](std::size_t, httplib::DataSink& sink) {
                    // A write to a client that went away fails: that ends it.
                    return !m_stopping && !body->empty() && sink.write(body->data(), body->size());
                });
            break;
        case Reply::Kind::Trickle:
            response.set_content_provider(
                body->size(), "application/zip",
                [this, body, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    const auto pause = std::chrono::milliseconds(reply->intervalMs);
                    // The pause is slept in steps of 10 ms so that a stop or a departed client is
                    // noticed quickly. It is rounded up to whole steps: 25 ms takes three of them,
                    // about 30 ms before each byte.
                    for (auto waited = std::chrono::milliseconds(0); waited < pause;
                         waited += std::chrono::milliseconds(10)) {
                        if (m_stopping || !sink.is_writable())
                            return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return sink.write(body->data() + offset, 1);
                });
            break;
        case Reply::Kind::Redirect:
            response.set_redirect(reply->location);
            break;
        case Reply::Kind::Ranged:
            serveRanged(*reply, body, request.get_header_value("Range"), response);
            break;
        }
    });
    // Port 0 is not asked for by hand: the system picks a free one, so servers can run side by
    // side. It is known before the thread starts, and url() depends on it.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server could not listen on 127.0.0.1");
    // The socket listens from bind on, so early connections wait in its backlog.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop() that comes before the loop runs would be lost and the join hang.
    if (!kestrova::testing::waitUntil([this] { return m_server->is_running(); }, std::chrono::seconds(10),
                                      std::chrono::milliseconds(1))) {
        // Its thread may still be about to enter the loop: leave both to the process's end.
        m_server->stop();
        // Throwing from here destroys the members, and destroying a std::thread that is still
        // joinable ends the process, so it is detached first.
        m_thread.detach();
        (void)m_server.release();
        throw std::runtime_error("the test server did not start listening within 10 s");
    }
}

void PatchServer::serveRanged(const Reply& reply, const std::shared_ptr<const std::string>& body,
                              const std::string& range, httplib::Response& response)
{
    if (!reply.etag.empty())
        response.set_header("ETag", reply.etag);
    // One range, as web servers take it: "bytes=a-", "bytes=a-b" or the last n, "bytes=-n".
    std::size_t from = 0;
    std::size_t last = body->size() - 1;
    const std::size_t dash = range.find('-');
    // "bytes=-" alone is 7 characters long; asking for more than 7 keeps it from reaching
    // std::stoull with no digits. A range not taken here, such as a list with commas, gets the
    // whole body under the reply's own status.
    if (!reply.ignoresRange && range.starts_with("bytes=") && dash != std::string::npos && range.size() > 7 &&
        range.find(',') == std::string::npos) {
        const std::string first = range.substr(6, dash - 6);
        const std::string end = range.substr(dash + 1);
        if (first.empty()) {
            // For "bytes=-4" of a 10-byte body, from is 6 and last stays 9. A count larger than
            // the body is held to its size, which gives the whole body from 0, still as a 206.
            from = body->size() - std::min<std::size_t>(std::stoull(end), body->size());
        } else {
            from = std::stoull(first);
            if (!end.empty())
                last = std::min<std::size_t>(std::stoull(end), body->size() - 1);
        }
        if (from >= body->size() || from > last) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
            return;
        }
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(last) +
                                                 "/" + std::to_string(body->size()));
    }
    // Both ends are inclusive, hence the 1: "bytes=2-5" is 4 bytes.
    const std::size_t length = last + 1 - from;
    // Only an answer that starts at byte 0 is cut, so a client that resumes further on gets all
    // the rest.
    const std::size_t count = from == 0 && reply.sent > 0 ? std::min(reply.sent, length) : length;
    response.set_content_provider(
        length, "application/zip",
        [body, from, count, length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0)
                return false;
            sink.write(body->data() + from, count);
            // Returning false drops the connection: the cut.
            return count == length;
        });
}

PatchServer::~PatchServer()
{
    // The order matters: the flag frees the providers that wait or repeat, stop() ends the
    // listening loop, and only then can the join return.
    m_stopping = true;
    m_server->stop();
    m_thread.join();
}

std::string PatchServer::url() const
{
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + base;
}

void PatchServer::set(const std::string& path, Reply reply)
{
    // Replaces the earlier reply for the path whole, its remaining failFirst included, and may be
    // called while the server runs.
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::vector<std::string> PatchServer::requests() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    for (const auto& request : m_requests)
        paths.push_back(request.path);
    return paths;
}

std::vector<SeenRequest> PatchServer::seen() const
{
    // A copy, so a test can go through it while further requests are being added.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> PatchServer::userAgents() const
{
    std::lock_guard lock(m_mutex);
    return m_userAgents;
}

std::optional<Reply> PatchServer::find(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_replies.find(path);
    if (it == m_replies.end())
        return std::nullopt;
    return it->second;
}

} // namespace kestrova::updater::testing
