#pragma once

#include "NewsPaneContent.h"

#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <functional>

class QContextMenuEvent;

namespace kestrova {

/// A news pane of either program: it shows the operator's page and, when
/// that page cannot be loaded, a dark page in the skin's colours saying so
/// in Spanish (never the browser's own error page), and it tries the page
/// again by itself a while later. An empty address shows an empty dark pane.
/// Links that ask for a new window or lead off the page's site go to the
/// player's browser; the pane stays on the operator's page.
class NewsPane final : public QWebEngineView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsPane)

public:
    explicit NewsPane(QWidget* parent = nullptr);

    /// Shows the page at `address` (as the operator wrote it).
    void showAddress(const QString& address);

    /// Where links that leave the pane go (the desktop's browser).
    using ExternalOpener = std::function<void(const QUrl&)>;
    void setExternalOpener(ExternalOpener opener) { m_openExternally = std::move(opener); }

    /// Whether a link from `page` to `link` stays in the pane: an http or
    /// https address on the same host (a leading "www." aside).
    static bool staysOnSite(const QUrl& page, const QUrl& link) { return newspane::staysOnSite(page, link); }

    /// How long after a failed load the page is tried again.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retry.setInterval(interval); }

    /// Whether the pane shows the "not available" page instead of the news.
    bool showingUnavailable() const { return m_unavailable; }

    static const QString& emptyPage() { return newspane::emptyPage(); }
    static const QString& unavailablePage() { return newspane::unavailablePage(); }

signals:
    /// The operator's page has been shown (after a failure too).
    void newsShown();

protected:
    /// The browser's menu without what makes no sense in a news pane (the
    /// page's source, saving pages and files).
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class NewsPage;
    void loaded(bool ok);
    void openExternally(const QUrl& url);

    QString m_address;
    QSet<QUrl> m_handedAway; ///< navigations refused and given to the browser, whose end is still to come
    QTimer m_retry;
    ExternalOpener m_openExternally;
    bool m_showingOwnPage = false; ///< the current load is one of our own pages
    bool m_unavailable = false;
};

} // namespace kestrova
