#include "NewsPictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kestrova {

namespace {

bool isWeb(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

int defaultPort(const QUrl& url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

} // namespace

NewsPictures::NewsPictures(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), m_network(network)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Too slow: left out, and on to the next one.
        dropReply();
        next();
    });
}

NewsPictures::~NewsPictures()
{
    dropReply();
}

bool NewsPictures::allowed(const QUrl& page, const QUrl& picture)
{
    if (!isWeb(page) || !isWeb(picture) || picture.host().isEmpty())
        return false;
    return picture.scheme() == page.scheme() &&
           picture.host().compare(page.host(), Qt::CaseInsensitive) == 0 &&
           picture.port(defaultPort(picture)) == page.port(defaultPort(page));
}

void NewsPictures::fetch(const QUrl& page, const QList<QUrl>& pictures)
{
    clear();
    m_page = page;
    for (const QUrl& picture : pictures) {
        if (m_queue.size() == kMostPictures)
            break;
        if (allowed(page, picture) && !m_queue.contains(picture))
            m_queue.append(picture);
    }
    if (!m_queue.isEmpty())
        next();
}

void NewsPictures::clear()
{
    m_queue.clear();
    dropReply();
    m_page.clear();
    m_pageBytes = 0;
    m_decodedBytes = 0;
}

void NewsPictures::dropReply()
{
    m_timer.stop();
    m_bytes.clear();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        // Its end is no news to us: the abort reports it finished at once.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void NewsPictures::next()
{
    if (m_queue.isEmpty()) {
        emit settled();
        return;
    }
    const QUrl address = m_queue.takeFirst();
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "image/png,image/jpeg,image/gif,image/bmp;q=0.9,*/*;q=0.1");
    // A redirect is followed only where the picture itself could be.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(int(m_deadline.count()));
    QNetworkReply* reply = m_network.get(request);
    // Read ahead no further than this, or a fast server fills the reply's
    // buffer far past the limits between two looks at it.
    reply->setReadBufferSize(kReadAhead);
    m_reply = reply;
    m_bytes.clear();
    reply->setProperty("kestrovaPicture", address);
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        if (allowed(m_page, target)) {
            emit reply->redirectAllowed();
            return;
        }
        dropReply();
        next();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A declared length over the limits: not worth its first byte.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && (length.toLongLong() > kLargestPicture ||
                                 length.toLongLong() > kLargestPageTotal - m_pageBytes)) {
            dropReply();
            next();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &NewsPictures::received);
    connect(reply, &QNetworkReply::finished, this, &NewsPictures::ended);
    m_timer.start(m_deadline);
}

void NewsPictures::received()
{
    const QByteArray piece = m_reply->readAll();
    m_bytes += piece;
    m_pageBytes += piece.size();
    if (m_pageBytes > kLargestPageTotal) {
        // The page's share is spent: nothing more is fetched for it.
        m_queue.clear();
        dropReply();
        next();
    } else if (m_bytes.size() > kLargestPicture) {
        dropReply();
        next();
    }
}

void NewsPictures::ended()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_timer.stop();
    reply->deleteLater();
    const QUrl address = reply->property("kestrovaPicture").toUrl();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QByteArray rest = reply->readAll();
        m_bytes += rest;
        m_pageBytes += rest.size();
        if (m_bytes.size() <= kLargestPicture && m_pageBytes <= kLargestPageTotal) {
            const QImage picture = decode(m_bytes);
            if (!picture.isNull())
                emit arrived(address, picture);
        }
    }
    m_bytes.clear();
    next();
}

QImage NewsPictures::decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The kinds of picture web pages carry and every build decodes; nothing
    // that is read as text (XPM, SVG) or as a document.
    const QByteArray kind = reader.format();
    if (kind != "png" && kind != "jpeg" && kind != "gif" && kind != "bmp")
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    const qint64 decoded = qint64(size.width()) * size.height() * 4;
    if (decoded > kLargestDecodedTotal - m_decodedBytes)
        return {};
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    m_decodedBytes += picture.sizeInBytes();
    return picture;
}

} // namespace kestrova
