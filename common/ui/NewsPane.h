#pragma once

#include <QString>
#include <QTimer>
#include <QWebEngineView>

#include <chrono>

namespace kestrova {

/// A news pane of either program: it shows the operator's page and, when
/// that page cannot be loaded, a dark page in the skin's colours saying so
/// in Spanish (never the browser's own error page), and it tries the page
/// again by itself a while later. An empty address shows an empty dark pane.
class NewsPane final : public QWebEngineView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsPane)

public:
    explicit NewsPane(QWidget* parent = nullptr);

    /// Shows the page at `address` (as the operator wrote it).
    void showAddress(const QString& address);

    /// How long after a failed load the page is tried again.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retry.setInterval(interval); }

    /// Whether the pane shows the "not available" page instead of the news.
    bool showingUnavailable() const { return m_unavailable; }

    static const QString& emptyPage();
    static const QString& unavailablePage();

signals:
    /// The operator's page has been shown (after a failure too).
    void newsShown();

private:
    void loaded(bool ok);

    QString m_address;
    QTimer m_retry;
    bool m_showingOwnPage = false; ///< the current load is one of our own pages
    bool m_unavailable = false;
};

} // namespace kestrova
