#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrova {

/// The pictures (`<img>`) of one page of the light news pane, fetched with
/// Qt Network within fixed bounds: one at a time in the page's order, each
/// with a deadline, a byte limit for each picture and for the page, a limit
/// on their number and on their decoded size. A picture that fails for any
/// reason (an error status, not a picture, too big, too slow) is left out
/// and the next one is fetched.
class NewsPictures final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsPictures)

public:
    explicit NewsPictures(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~NewsPictures() override;

    /// At most this many pictures of a page are fetched (the first ones).
    static constexpr int kMostPictures = 32;
    /// A picture whose answer is larger than this is dropped as it arrives.
    static constexpr qint64 kLargestPicture = 4 * 1024 * 1024;
    /// The bytes of all the pictures of a page together.
    static constexpr qint64 kLargestPageTotal = 16 * 1024 * 1024;
    /// The memory the decoded pictures of a page may take together.
    static constexpr qint64 kLargestDecodedTotal = 64 * 1024 * 1024;
    /// How far a fetch reads ahead of the limits' checks.
    static constexpr qint64 kReadAhead = 256 * 1024;

    /// Whether the page at `page` may show the picture at `picture` (both
    /// absolute): an http or https address with the page's own scheme, host
    /// and port. Nothing else is fetched, not even a subdomain of the page's
    /// site, its "www." twin or the https address of an http page: a
    /// picture decides nothing, and a page that needs one from elsewhere
    /// can have its own server pass it on.
    static bool allowed(const QUrl& page, const QUrl& picture);

    /// Drops the fetches of the page before and fetches `pictures` (the
    /// allowed ones, each once, the first kMostPictures) for `page`.
    void fetch(const QUrl& page, const QList<QUrl>& pictures);

    /// Drops every fetch; nothing more arrives.
    void clear();

    /// How long one picture may take from its request to its last byte.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    /// Whether fetches of the current page are still to come or under way.
    bool busy() const { return !m_reply.isNull() || !m_queue.isEmpty(); }

signals:
    /// A picture of the current page has arrived and decoded.
    void arrived(const QUrl& address, const QImage& picture);
    /// The last fetch of the current page has ended, whichever way.
    void settled();

private:
    void next();
    void received();
    void ended();
    void dropReply();
    QImage decode(const QByteArray& bytes);

    QNetworkAccessManager& m_network;
    std::chrono::milliseconds m_deadline{15000};
    QUrl m_page;
    QList<QUrl> m_queue;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer; ///< the deadline of the fetch under way
    QByteArray m_bytes;
    qint64 m_pageBytes = 0;
    qint64 m_decodedBytes = 0;
};

} // namespace kestrova
