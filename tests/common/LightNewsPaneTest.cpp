// The news pane of builds without Qt WebEngine, against a real web server on
// 127.0.0.1: the same dark pages, the same retry and the same link rules as
// the browser pane, with real clicks on the links.
#include "NewsPane.h"
#include "PageServer.h"

#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <vector>

using kestrova::NewsPane;
using kestrova::testing::closedPort;
using kestrova::testing::PageServer;
using namespace std::chrono_literals;

namespace {

static_assert(std::is_base_of_v<QTextBrowser, NewsPane>, "this build's pane is the light one");

/// Where the link to `href` is drawn in the pane, or nothing.
std::optional<QPoint> linkPosition(NewsPane& pane, const QString& href)
{
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(pane.document());
            cursor.setPosition(fragment.position() + 1);
            return pane.cursorRect(cursor).center();
        }
    }
    return std::nullopt;
}

TEST(LightNewsPaneTest, AServerThatIsDownShowsTheDarkSpanishPageUntilItAnswers)
{
    const quint16 port = closedPort();
    ASSERT_NE(port, 0);
    NewsPane pane;
    pane.resize(457, 249);
    pane.show();
    pane.setRetryInterval(500ms);
    pane.showAddress(QStringLiteral("http://127.0.0.1:%1/noticias.html").arg(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showingUnavailable(); }, 20000)) << "the load never failed";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias no disponibles en este momento")))
        << pane.toPlainText().toStdString();

    PageServer server(port, "<html><body><h1>Noticias del servidor</h1></body></html>");
    ASSERT_TRUE(server.listening);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.showingUnavailable(); }, 20000))
        << "the page was not loaded again by itself";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias del servidor")))
        << pane.toPlainText().toStdString();
}

TEST(LightNewsPaneTest, AnErrorStatusIsNoNews)
{
    PageServer server(0);
    ASSERT_TRUE(server.listening);
    NewsPane pane;
    pane.showAddress(QStringLiteral("http://127.0.0.1:%1/falta.html").arg(server.port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showingUnavailable(); }, 20000))
        << "a 404 was taken as news";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias no disponibles")));
}

TEST(LightNewsPaneTest, AnEmptyAddressKeepsAnEmptyDarkPane)
{
    NewsPane pane;
    bool shown = false;
    QObject::connect(&pane, &NewsPane::newsShown, [&] { shown = true; });
    pane.show();
    pane.showAddress(QStringLiteral("  "));
    QTest::qWait(200);
    EXPECT_FALSE(pane.showingUnavailable());
    EXPECT_FALSE(shown);
    EXPECT_TRUE(pane.toPlainText().trimmed().isEmpty()) << pane.toPlainText().toStdString();
    EXPECT_TRUE(pane.toHtml().contains(QStringLiteral("#050403"))) << pane.toHtml().toStdString();
}

TEST(LightNewsPaneTest, NewWindowsAndOffSiteLinksGoToTheBrowserAndSiteLinksStay)
{
    PageServer server(0);
    ASSERT_TRUE(server.listening);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    server.set("/noticias.html", "<html><body><h1>Noticias</h1><p>"
                                 "<a href=\"/evento.html\" target=\"_blank\">evento nuevo</a> "
                                 "<a href=\"http://localhost:9/tienda.html\">tienda</a> "
                                 "<a href='archivo.html'>archivo</a></p></body></html>");
    server.set("/archivo.html", "<html><body><h1>Archivo de noticias</h1></body></html>");
    std::vector<QUrl> opened;
    NewsPane pane;
    pane.setExternalOpener([&](const QUrl& url) { opened.push_back(url); });
    pane.resize(457, 249);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    int shown = 0;
    QObject::connect(&pane, &NewsPane::newsShown, [&] { ++shown; });
    const QUrl home(base + QStringLiteral("/noticias.html"));
    pane.showAddress(home.toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 20000)) << "the news never loaded";

    const struct {
        const char* href;
        QString expected;
    } leaving[] = {
        {"/evento.html", base + QStringLiteral("/evento.html")},
        {"http://localhost:9/tienda.html", QStringLiteral("http://localhost:9/tienda.html")},
    };
    for (const auto& link : leaving) {
        SCOPED_TRACE(link.href);
        opened.clear();
        const auto at = linkPosition(pane, QString::fromLatin1(link.href));
        ASSERT_TRUE(at.has_value()) << "no link in " << pane.toHtml().toStdString();
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, *at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000))
            << "the link never reached the shell";
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(link.expected)});
        EXPECT_EQ(pane.pageUrl(), home) << "the pane stays on the operator's page";
    }

    opened.clear();
    const auto at = linkPosition(pane, QStringLiteral("archivo.html"));
    ASSERT_TRUE(at.has_value());
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, *at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 20000))
        << "the site's link did not open in the pane";
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(pane.pageUrl(), QUrl(base + QStringLiteral("/archivo.html")));
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Archivo de noticias")));
}

} // namespace
