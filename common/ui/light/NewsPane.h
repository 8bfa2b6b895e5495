#pragma once

#include "NewsPaneContent.h"
#include "NewsPictures.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace kestrova {

/// The news pane of a build without Qt WebEngine: the page's HTML, fetched
/// with Qt Network, shown as rich text with the CSS that QTextBrowser reads
/// and the pictures of the page's own site (NewsPictures), without scripts
/// and without anything from the player's disk. It behaves
/// like the browser pane where the player meets it: an empty address shows
/// an empty dark pane; a page that cannot be loaded shows the dark Spanish
/// page and is tried again a while later; links on the page's site open in
/// the pane, links that ask for a new window or lead off the site go to the
/// player's browser.
class NewsPane final : public QTextBrowser {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsPane)

public:
    explicit NewsPane(QWidget* parent = nullptr);

    /// Shows the page at `address` (as the operator wrote it).
    void showAddress(const QString& address);

    /// Where links that leave the pane go (the desktop's browser).
    using ExternalOpener = std::function<void(const QUrl&)>;
    void setExternalOpener(ExternalOpener opener) { m_openExternally = std::move(opener); }

    static bool staysOnSite(const QUrl& page, const QUrl& link) { return newspane::staysOnSite(page, link); }

    /// How long after a failed load the page is tried again.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retry.setInterval(interval); }

    /// Whether the pane shows the "not available" page instead of the news.
    bool showingUnavailable() const { return m_unavailable; }

    /// The address of the page shown (after redirects), empty for our own pages.
    QUrl pageUrl() const { return m_page; }

    static const QString& emptyPage() { return newspane::emptyPage(); }
    static const QString& unavailablePage() { return newspane::unavailablePage(); }

    /// A page larger than this is not shown (the unavailable page instead).
    static constexpr qint64 kLargestPage = 4 * 1024 * 1024;

    /// How long one picture may take to arrive.
    void setPictureDeadline(std::chrono::milliseconds deadline) { m_pictures.setDeadline(deadline); }

    /// Whether pictures of the shown page are still on their way.
    bool picturesPending() const { return m_pictures.busy(); }

signals:
    /// The operator's page has been shown (after a failure too).
    void newsShown();

protected:
    /// What the page names is never read here (no local files, no other
    /// address): a picture is an empty placeholder until NewsPictures has
    /// brought it, a style sheet of its own is empty.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void load(const QUrl& url);
    void dropReply();
    void finished(QNetworkReply* reply);
    void linkClicked(const QUrl& link);
    void openExternally(const QUrl& url);
    void showOwnPage(const QString& html);
    void showPage(const QString& html);
    void fetchPictures();
    void pictureArrived(const QUrl& address, const QImage& picture);

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    NewsPictures m_pictures{m_network};
    QString m_address;
    QUrl m_page;
    QSet<QUrl> m_newWindowLinks; ///< links of the shown page with target="_blank"
    QTimer m_retry;
    ExternalOpener m_openExternally;
    bool m_unavailable = false;
};

} // namespace kestrova
