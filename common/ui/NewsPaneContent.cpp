/*
 * Supplies the two built-in HTML pages a news pane can show in place of a loaded one, and the rule
 * for which links stay inside it. The pages are static strings built on first use, so the returned
 * references stay valid until the program exits.
 */
#include "NewsPaneContent.h"

namespace kestrova::newspane {

const QString& emptyPage()
{
    static const QString page = QStringLiteral("<html><body style=\"background:#050403\"></body></html>");
    return page;
}

const QString& unavailablePage()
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

bool staysOnSite(const QUrl& page, const QUrl& link)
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
    // Without the first test, two addresses that have no host would compare equal.
    return !site(page).isEmpty() && site(page) == site(link);
}

} // namespace kestrova::newspane
