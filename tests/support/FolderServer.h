// A real web server serving a folder on 127.0.0.1 for the network tests:
// nginx (ranges, ETag, an access log) or python3's http.server (neither).
#pragma once

#include "RandomBytes.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kestrova::testing {

namespace fs = std::filesystem;

inline int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

/// A server process serving a folder on 127.0.0.1, stopped with the object.
class FolderServer {
public:
    /// nginx with its own configuration (ranges, ETag), or python3's http.server (neither).
    enum class Kind { Nginx, PythonHttp };

    FolderServer(Kind kind, const fs::path& root, const fs::path& scratch) : m_port(freePort())
    {
        if (kind == Kind::Nginx) {
            const fs::path conf = scratch / "nginx";
            m_accessLog = conf / "access.log";
            fs::create_directories(conf);
            std::ofstream(conf / "nginx.conf")
                << "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
                << (conf / "nginx.pid").string() << ";\nerror_log " << (conf / "error.log").string()
                << ";\nevents { worker_connections 64; }\nhttp {\n"
                << " log_format ranges '$request_method $uri \"$http_range\" $status $body_bytes_sent';\n"
                << " access_log " << (conf / "access.log").string() << " ranges;\n"
                << " client_body_temp_path " << (conf / "body").string() << ";\n proxy_temp_path "
                << (conf / "proxy").string() << ";\n fastcgi_temp_path " << (conf / "fastcgi").string()
                << ";\n uwsgi_temp_path " << (conf / "uwsgi").string() << ";\n scgi_temp_path "
                << (conf / "scgi").string() << ";\n server { listen 127.0.0.1:" << m_port << "; root "
                << root.string() << "; }\n}\n";
            m_process.start("/usr/sbin/nginx", {"-c", QString::fromStdString((conf / "nginx.conf").string()),
                                                "-p", QString::fromStdString(conf.string())});
        } else {
            m_process.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                        QString::fromStdString(root.string()), QString::number(m_port)});
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Up once it takes connections.
        m_ready = QTest::qWaitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
                return socket.waitForConnected(200);
            },
            10000);
    }
    ~FolderServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready && m_port > 0; }
    /// nginx's requests so far, one line each: method, path, Range header,
    /// status, body bytes sent.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_accessLog);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }

private:
    int m_port;
    fs::path m_accessLog;
    QProcess m_process;
    bool m_ready = false;
};

} // namespace kestrova::testing
