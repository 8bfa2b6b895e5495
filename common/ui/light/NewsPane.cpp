#include "NewsPane.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kestrova {

namespace {

/// The addresses of the links in `html` that ask for a new window, resolved against `page`.
QSet<QUrl> newWindowLinks(const QString& html, const QUrl& page)
{
    static const QRegularExpression anchor(QStringLiteral("<a\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blank(QStringLiteral("\\btarget\\s*=\\s*[\"']?_blank\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(
        QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QSet<QUrl> links;
    for (auto tags = anchor.globalMatch(html); tags.hasNext();) {
        const QString tag = tags.next().captured();
        if (!blank.match(tag).hasMatch())
            continue;
        const auto target = href.match(tag);
        if (!target.hasMatch())
            continue;
        QString address = target.captured(1) + target.captured(2) + target.captured(3);
        address.replace(QLatin1String("&amp;"), QLatin1String("&"));
        links.insert(page.resolved(QUrl(address)));
    }
    return links;
}

} // namespace

NewsPane::NewsPane(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameStyle(QFrame::NoFrame);
    // Dark before the first page arrives, as the browser pane's empty page.
    setStyleSheet(QStringLiteral("QTextBrowser { background: #050403; color: #c8a050; }"));
    m_retry.setSingleShot(true);
    m_retry.setInterval(std::chrono::minutes(1));
    connect(&m_retry, &QTimer::timeout, this, [this] { load(QUrl::fromUserInput(m_address)); });
    connect(this, &QTextBrowser::anchorClicked, this, &NewsPane::linkClicked);
    connect(&m_pictures, &NewsPictures::arrived, this, &NewsPane::pictureArrived);
}

void NewsPane::showAddress(const QString& address)
{
    m_address = address.trimmed();
    m_retry.stop();
    m_unavailable = false;
    if (m_address.isEmpty()) {
        dropReply();
        showOwnPage(emptyPage());
        return;
    }
    load(QUrl::fromUserInput(m_address));
}

void NewsPane::dropReply()
{
    // Cleared first: the abort reports the reply finished at once, and that
    // is no failure of the page.
    if (QNetworkReply* old = m_reply) {
        m_reply = nullptr;
        old->abort();
    }
}

void NewsPane::load(const QUrl& url)
{
    dropReply();
    QNetworkRequest request(url);
    // A server that takes the connection and never answers must not keep the pane blank for good.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kLargestPage)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void NewsPane::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return; // replaced by a later address, or aborted on purpose
    m_reply = nullptr;
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        // The server is down or the address is wrong: our page, and another try later.
        m_unavailable = true;
        showOwnPage(unavailablePage());
        m_retry.start();
        return;
    }
    m_unavailable = false;
    m_page = reply->url();
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    const QString html = decoder.isValid() ? decoder.decode(body) : QString::fromUtf8(body);
    m_newWindowLinks = newWindowLinks(html, m_page);
    showPage(html);
    fetchPictures();
    emit newsShown();
}

void NewsPane::showOwnPage(const QString& html)
{
    m_page.clear();
    m_newWindowLinks.clear();
    showPage(html);
}

void NewsPane::showPage(const QString& html)
{
    // The pictures of the page before go with it.
    m_pictures.clear();
    document()->clear();
    document()->setBaseUrl(m_page);
    setHtml(html);
}

void NewsPane::fetchPictures()
{
    // Every picture is named by its full address, or by nothing where it may
    // not be fetched: the text engine never sees a name it could take for a
    // file (it looks for "@2x" files beside a picture's name on screens
    // that scale).
    struct Picture {
        int position;
        int length;
        QTextImageFormat format;
    };
    QList<Picture> pictures;
    QList<QUrl> wanted;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QUrl address = m_page.resolved(QUrl(format.name()));
            QString name;
            if (NewsPictures::allowed(m_page, address)) {
                name = address.toString(QUrl::FullyEncoded);
                wanted.append(QUrl(name));
            }
            format.setName(name);
            pictures.append({fragment.position(), fragment.length(), format});
        }
    }
    if (pictures.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const Picture& picture : pictures) {
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + picture.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
    cursor.endEditBlock();
    m_pictures.fetch(m_page, wanted);
}

void NewsPane::pictureArrived(const QUrl& address, const QImage& picture)
{
    document()->addResource(QTextDocument::ImageResource, address, QPixmap::fromImage(picture));
    // The picture's place is laid out again at its own size.
    document()->markContentsDirty(0, document()->characterCount());
}

void NewsPane::linkClicked(const QUrl& link)
{
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        scrollToAnchor(link.fragment());
        return;
    }
    const QUrl target = m_page.resolved(link);
    if (m_newWindowLinks.contains(target) || !staysOnSite(QUrl::fromUserInput(m_address), target)) {
        openExternally(target);
        return;
    }
    load(target);
}

void NewsPane::openExternally(const QUrl& url)
{
    if (m_openExternally && url.isValid())
        m_openExternally(url);
}

QVariant NewsPane::loadResource(int type, const QUrl&)
{
    // Anything but a value here lets the document read a file itself.
    if (type == QTextDocument::ImageResource) {
        static const QImage placeholder = [] {
            QImage image(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }();
        return placeholder;
    }
    return QString();
}

} // namespace kestrova
