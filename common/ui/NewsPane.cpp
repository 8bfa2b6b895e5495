#include "NewsPane.h"

#include <QWebEngineSettings>

namespace kestrova {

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
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_retry.setSingleShot(true);
    m_retry.setInterval(std::chrono::minutes(1));
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_showingOwnPage = false;
        setUrl(QUrl::fromUserInput(m_address));
    });
    connect(this, &QWebEngineView::loadFinished, this, &NewsPane::loaded);
}

void NewsPane::showAddress(const QString& address)
{
    m_address = address.trimmed();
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

} // namespace kestrova
