#include "NewsPane.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineLoadingInfo>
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
        if (type == NavigationTypeLinkClicked && isMainFrame &&
            !NewsPane::staysOnSite(QUrl::fromUserInput(m_pane.m_address), url)) {
            // The refusal ends this navigation as a stopped load of its
            // own, which is no failure of the page the pane shows.
            m_pane.m_handedAway.insert(url);
            m_pane.openExternally(url);
            return false;
        }
        return true;
    }

    // target="_blank" and window.open: the new window's first address goes to
    // the browser; the page that would have held it is thrown away.
    QWebEnginePage* createWindow(WebWindowType) override
    {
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

NewsPane::NewsPane(QWidget* parent) : QWebEngineView(parent)
{
    // Chromium's own page ("This site can't be reached") never shows.
    setPage(new NewsPage(*this));
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_retry.setSingleShot(true);
    m_retry.setInterval(std::chrono::minutes(1));
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_showingOwnPage = false;
        setUrl(QUrl::fromUserInput(m_address));
    });
    connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& load) {
        switch (load.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loaded(true);
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A link handed to the player's browser: the pane stays on its page as it is.
            if (m_handedAway.remove(load.url()))
                return;
            loaded(false);
            return;
        }
    });
}

void NewsPane::showAddress(const QString& address)
{
    m_address = address.trimmed();
    m_retry.stop();
    m_unavailable = false;
    m_handedAway.clear();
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
        if (m_unavailable)
            setHtml(unavailablePage());
    });
}

void NewsPane::openExternally(const QUrl& url)
{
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
    for (const auto& [action, text] : spanish)
        if (QAction* item = pageAction(action))
            item->setText(QString::fromUtf8(text));

    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    for (const auto action : {QWebEnginePage::ViewSource, QWebEnginePage::SavePage,
                              QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
                              QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::InspectElement})
        menu->removeAction(pageAction(action));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace kestrova
