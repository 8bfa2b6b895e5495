/*
 * Shows a news address in a web view, puts a built-in notice in place of a failed load and tries
 * again on a timer. Two flags shared by showAddress, loaded and the timer tell what the end of a
 * load means: m_showingOwnPage marks built-in HTML, m_unavailable a failure not yet overcome. A
 * failure sets both, the notice's own end of load starts the timer, and the timeout loads the
 * address again. NewsPage passes links that leave the site to the m_openExternally handler.
 */
#include "NewsPane.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <utility>

namespace kestrova {

/// The pane's page: decides which navigations stay in the pane.
class NewsPage final : public QWebEnginePage {
public:
    explicit NewsPage(NewsPane& pane) : QWebEnginePage(&pane), m_pane(pane) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // Only clicked links in the main frame are checked; redirects, reloads, embedded frames
        // and the pane's own setUrl calls go through.
        if (type == NavigationTypeLinkClicked && isMainFrame &&
            !NewsPane::staysOnSite(QUrl::fromUserInput(m_pane.m_address), url)) {
            m_pane.openExternally(url);
            return false;
        }
        return true;
    }

    // target="_blank" and window.open: the new window's first address goes to
    // the browser; the page that would have held it is thrown away.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        // The address is not known yet when the window is requested, so a bare page stands in
        // until urlChanged reports it. A blank "about" address is passed over, since the real one
        // may follow. The page is deleted later because it is still emitting its signal.
        auto* catcher = new QWebEnginePage(this);
        connect(catcher, &QWebEnginePage::urlChanged, this, [this, catcher](const QUrl& url) {
            if (url.isEmpty() || url.scheme() == QLatin1String("about"))
                return;
            m_pane.openExternally(url);
            catcher->deleteLater();
        });
        return catcher;
    }

private:
    NewsPane& m_pane;
};

const QString& NewsPane::emptyPage()
{
    static const QString page = QStringLiteral("<html><body style=\"background:#050403\"></body></html>");
    return page;
}

const QString& NewsPane::unavailablePage()
{
    // The skin's dark brown and gold, and a text the player can read.
    static const QString page = QString::fromUtf8(
        "<html><head><meta charset=\"utf-8\"></head>"
        "<body style=\"background:#0b0907;color:#c8a050;font-family:sans-serif;margin:0;"
        "display:flex;align-items:center;justify-content:center;height:100vh;text-align:center\">"
        "<div><p style=\"font-size:15px;margin:0 12px\">Noticias no disponibles en este momento</p>"
        "<p style=\"font-size:11px;color:#8a6a3a;margin:8px 12px 0\">Se volverán a cargar solas en un "
        "rato.</p>"
        "</div></body></html>");
    return page;
}

NewsPane::NewsPane(QWidget* parent) : QWebEngineView(parent)
{
    // Chromium's own page ("This site can't be reached") never shows.
    setPage(new NewsPage(*this));
    // These settings belong to the current page, so the new page has to be in place before this
    // line.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Fires once per start; each further failure starts it again through loaded.
    m_retry.setSingleShot(true);
    m_retry.setInterval(std::chrono::minutes(1));
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // Cleared before loading so that loaded judges the result as the operator's page.
        // m_unavailable stays set, so the pane still counts as unavailable until a try succeeds.
        m_showingOwnPage = false;
        setUrl(QUrl::fromUserInput(m_address));
    });
    connect(this, &QWebEngineView::loadFinished, this, &NewsPane::loaded);
}

void NewsPane::showAddress(const QString& address)
{
    m_address = address.trimmed();
    // Drops a retry still pending for the previous address; clearing m_unavailable likewise
    // cancels a notice that loaded has queued but not yet shown.
    m_retry.stop();
    m_unavailable = false;
    if (m_address.isEmpty()) {
        m_showingOwnPage = true;
        setHtml(emptyPage());
        return;
    }
    m_showingOwnPage = false;
    setUrl(QUrl::fromUserInput(m_address));
}

void NewsPane::loaded(bool ok)
{
    // The end of a built-in page says nothing about the news, so newsShown is not emitted. The
    // empty page arrives here with m_unavailable false and starts no retry.
    if (m_showingOwnPage) {
        // The next try is counted from the moment the player sees why.
        if (m_unavailable)
            m_retry.start();
        return;
    }
    if (ok) {
        m_unavailable = false;
        emit newsShown();
        return;
    }
    // The server is down or the address is wrong: our page instead of the
    // browser's, and another try later.
    m_unavailable = true;
    m_showingOwnPage = true;
    // Not from inside the failed load's own signal, which would let the
    // failure's page win.
    QTimer::singleShot(0, this, [this] {
        // showAddress may have run since this was queued; its new load must not be overwritten by
        // the old failure's notice.
        if (m_unavailable)
            setHtml(unavailablePage());
    });
}

bool NewsPane::staysOnSite(const QUrl& page, const QUrl& link)
{
    const auto isWeb = [](const QUrl& url) {
        return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    };
    if (!isWeb(link) || !isWeb(page))
        return false;
    const auto site = [](const QUrl& url) {
        QString host = url.host().toLower();
        if (host.startsWith(QLatin1String("www.")))
            host = host.mid(4);
        return host;
    };
    return !site(page).isEmpty() && site(page) == site(link);
}

void NewsPane::openExternally(const QUrl& url)
{
    // Without a handler the link is simply dropped, as the pane has already declined to load it.
    if (m_openExternally && url.isValid())
        m_openExternally(url);
}

void NewsPane::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt's Spanish catalogue does not cover the browser's own menu texts.
    static const std::pair<QWebEnginePage::WebAction, const char*> spanish[] = {
        {QWebEnginePage::Back, "Atrás"},
        {QWebEnginePage::Forward, "Adelante"},
        {QWebEnginePage::Reload, "Recargar"},
        {QWebEnginePage::Stop, "Detener"},
        {QWebEnginePage::Cut, "Cortar"},
        {QWebEnginePage::Copy, "Copiar"},
        {QWebEnginePage::Paste, "Pegar"},
        {QWebEnginePage::Undo, "Deshacer"},
        {QWebEnginePage::Redo, "Rehacer"},
        {QWebEnginePage::SelectAll, "Seleccionar todo"},
        {QWebEnginePage::PasteAndMatchStyle, "Pegar y mantener el estilo"},
        {QWebEnginePage::OpenLinkInThisWindow, "Abrir enlace aquí"},
        {QWebEnginePage::OpenLinkInNewWindow, "Abrir enlace en el navegador"},
        {QWebEnginePage::OpenLinkInNewTab, "Abrir enlace en el navegador"},
        {QWebEnginePage::OpenLinkInNewBackgroundTab, "Abrir enlace en el navegador"},
        {QWebEnginePage::CopyLinkToClipboard, "Copiar dirección del enlace"},
        {QWebEnginePage::CopyImageToClipboard, "Copiar imagen"},
        {QWebEnginePage::CopyImageUrlToClipboard, "Copiar dirección de la imagen"},
        {QWebEnginePage::CopyMediaUrlToClipboard, "Copiar dirección del archivo multimedia"},
    };
    // The standard menu is built from these same page actions, so texts set here appear in it.
    for (const auto& [action, text] : spanish)
        if (QAction* item = pageAction(action))
            item->setText(QString::fromUtf8(text));

    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // Removing an action takes it out of this menu only; the page keeps the action itself.
    for (const auto action : {QWebEnginePage::ViewSource, QWebEnginePage::SavePage,
                              QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
                              QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::InspectElement})
        menu->removeAction(pageAction(action));
    // popup() returns at once while the menu is still open, so the menu deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace kestrova
