#pragma once

// A real HTTP server on 127.0.0.1 for the network tests: it serves files from
// a table and misbehaves on demand, and writes down every request it saw.

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Response;
} // namespace httplib

namespace kestrova::updater::testing {

/// How the server answers one path.
struct Reply {
    enum class Kind {
        Body,     ///< status and body with their true Content-Length
        Cut,      ///< declares `declared` bytes, sends `sent` of the body, closes
        Longer,   ///< declares `declared` bytes, sends the whole (longer) body
        NoLength, ///< no Content-Length: the end of the body is the end of the connection
        Chunked,  ///< chunked transfer encoding, no Content-Length
        Stall,    ///< declares the body, sends `sent` bytes, then nothing until the server stops
        Redirect, ///< 302 to `location`
        /// The body with `etag` (when set). One range ("bytes=N-", "bytes=N-M",
        /// the last n: "bytes=-n") gets 206 and those bytes, or 416 past the
        /// end, unless `ignoresRange`; If-Range is never
        /// looked at. A whole answer sends only `sent` bytes when `sent` is set.
        Ranged,
        /// No Content-Length and a body that never ends: `body` over and over
        /// until the client goes away.
        Endless,
        /// Declares the body and sends it one byte every `intervalMs`.
        Trickle,
    };
    Kind kind = Kind::Body;
    std::string body;
    int status = 200;
    std::size_t declared = 0;
    std::size_t sent = 0;
    std::string location;
    std::string etag;
    bool ignoresRange = false;
    int intervalMs = 100;
    /// The first this many requests get `failStatus` with an error page.
    int failFirst = 0;
    int failStatus = 503;

    static Reply make(Kind kind, std::string body, std::size_t declared = 0, std::size_t sent = 0)
    {
        Reply reply;
        reply.kind = kind;
        reply.body = std::move(body);
        reply.declared = declared;
        reply.sent = sent;
        return reply;
    }
    static Reply ok(std::string body) { return make(Kind::Body, std::move(body)); }
    static Reply error(int status)
    {
        Reply reply = ok("<html><body><h1>" + std::to_string(status) + "</h1>Error</body></html>");
        reply.status = status;
        return reply;
    }
    static Reply ranged(std::string body, std::string etag, std::size_t cutAt = 0)
    {
        Reply reply = make(Kind::Ranged, std::move(body), 0, cutAt);
        reply.etag = std::move(etag);
        return reply;
    }
    static Reply endless(std::string piece) { return make(Kind::Endless, std::move(piece)); }
    static Reply trickle(std::string body, int intervalMs)
    {
        Reply reply = make(Kind::Trickle, std::move(body));
        reply.intervalMs = intervalMs;
        return reply;
    }
    static Reply redirect(std::string location)
    {
        Reply reply = make(Kind::Redirect, "");
        reply.status = 302;
        reply.location = std::move(location);
        return reply;
    }
};

/// One request as the server saw it.
struct SeenRequest {
    std::string path; ///< below the base when it is
    std::string range;
    std::string ifRange;
    friend bool operator==(const SeenRequest&, const SeenRequest&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SeenRequest& request)
    {
        return out << request.path << " [Range: " << request.range << "] [If-Range: " << request.ifRange
                   << "]";
    }
};

class PatchServer {
public:
    PatchServer();
    /// An HTTPS server with this certificate and key (PEM files).
    PatchServer(const std::string& certificateFile, const std::string& keyFile);
    ~PatchServer();
    PatchServer(const PatchServer&) = delete;
    PatchServer& operator=(const PatchServer&) = delete;

    /// The base address with a trailing "/", e.g. http://127.0.0.1:41234/cliente/
    std::string url() const;
    int port() const { return m_port; }

    /// Answers `path` (below the base, e.g. "VEREXE.txt") with `reply`.
    void set(const std::string& path, Reply reply);
    /// The paths requested so far, in order (below the base when they are).
    std::vector<std::string> requests() const;
    /// The same with the headers that ask for part of a file.
    std::vector<SeenRequest> seen() const;
    /// What each request, in the same order, said of its sender (User-Agent).
    std::vector<std::string> userAgents() const;

private:
    explicit PatchServer(std::unique_ptr<httplib::Server> server, std::string scheme);
    std::optional<Reply> find(const std::string& path) const;
    static void serveRanged(const Reply& reply, const std::shared_ptr<const std::string>& body,
                            const std::string& range, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_scheme;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<SeenRequest> m_requests;
    std::vector<std::string> m_userAgents;
};

} // namespace kestrova::updater::testing
