// The news pane of builds without Qt WebEngine, against a real web server on
// 127.0.0.1: the same dark pages, the same retry and the same link rules as
// the browser pane, with real clicks on the links, and the page's pictures
// within their bounds.
#include "NewsPane.h"
#include "NewsPictures.h"
#include "PageServer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using kestrova::NewsPane;
using kestrova::NewsPictures;
using kestrova::testing::closedPort;
using kestrova::testing::PageServer;
using namespace std::chrono_literals;

namespace {

// Stops the build if these tests are compiled against the browser pane, whose document and cursor
// calls used below would not exist.
static_assert(std::is_base_of_v<QTextBrowser, NewsPane>, "this build's pane is the light one");

/// Where the link to `href` is drawn in the pane, or nothing.
std::optional<QPoint> linkPosition(NewsPane& pane, const QString& href)
{
    // Walks the document's text fragments and takes the first whose link matches. The comparison
    // is with the href as the page wrote it, so a relative link has to be looked up in its
    // relative form.
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(pane.document());
            // A cursor placed at the fragment's start sits on the border with the text before it;
            // one character further is within the link. The rectangle is in viewport coordinates,
            // which is why the clicks below go to viewport() and not to the pane.
            cursor.setPosition(fragment.position() + 1);
            return pane.cursorRect(cursor).center();
        }
    }
    return std::nullopt;
}

/// A picture of `size` in one colour as a `format` file, with bytes no
/// decoder reads after its end up to `paddedTo` bytes.
QByteArray pictureFile(QSize size, QColor colour, const char* format = "PNG", qsizetype paddedTo = 0)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    // Padding makes a file heavy without changing its picture, so a byte limit can be tested with
    // an image that would decode and show perfectly well.
    if (bytes.size() < paddedTo)
        bytes.append(paddedTo - bytes.size(), '\0');
    return bytes;
}

/// The size of the picture the pane's document holds for `address` (the
/// pane's 1x1 placeholder for one it has not brought).
QSize pictureSize(NewsPane& pane, const QString& address)
{
    const QVariant resource = pane.document()->resource(QTextDocument::ImageResource, QUrl(address));
    if (resource.userType() == QMetaType::QPixmap)
        return resource.value<QPixmap>().size();
    if (resource.userType() == QMetaType::QImage)
        return resource.value<QImage>().size();
    // The default QSize is invalid (-1 x -1), so a missing resource is mistaken neither for the
    // 1x1 placeholder nor for a real picture.
    return {};
}

/// How many pixels of the pane, as it draws itself now, pass `test`.
int pixelsDrawn(NewsPane& pane, const std::function<bool(QRgb)>& test)
{
    // Grabbing renders the pane at its present size and scroll position, so a picture below the
    // visible part is not counted. Tests that count pixels need a pane large enough for the
    // pictures they expect.
    const QImage shot = pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += test(shot.pixel(x, y));
    return count;
}

std::function<bool(QRgb)> exactly(QColor colour)
{
    // Both sides get a full alpha byte, so only the colour decides. The match is exact, which
    // suits PNG pictures but not JPEG ones, whose colours shift slightly.
    return [rgb = colour.rgb()](QRgb pixel) { return (pixel | 0xff000000) == (rgb | 0xff000000); };
}

/// The paths `server` was asked for, in order.
std::vector<std::string> requestsOf(const PageServer& server)
{
    // The paths become std::string so that GoogleTest prints them as readable text when a
    // comparison fails.
    std::vector<std::string> paths;
    for (const QByteArray& path : server.requests())
        paths.push_back(path.toStdString());
    return paths;
}

TEST(LightNewsPaneTest, AServerThatIsDownShowsTheDarkSpanishPageUntilItAnswers)
{
    // The same port is used twice: first with nothing listening, so that the load fails, and later
    // by the server that comes up.
    const quint16 port = closedPort();
    ASSERT_NE(port, 0);
    NewsPane pane;
    pane.resize(457, 249);
    pane.show();
    // A short interval lets the retry happen well within the 20 second waits below.
    pane.setRetryInterval(500ms);
    pane.showAddress(QStringLiteral("http://127.0.0.1:%1/noticias.html").arg(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showingUnavailable(); }, 20000)) << "the load never failed";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias no disponibles en este momento")))
        << pane.toPlainText().toStdString();

    // From here on the test does not touch the pane, so the page can only appear through the
    // pane's own retry. The server must not start before the failure page was seen, or the first
    // load could succeed and prove nothing.
    PageServer server(port, "<html><body><h1>Noticias del servidor</h1></body></html>");
    ASSERT_TRUE(server.listening);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.showingUnavailable(); }, 20000))
        << "the page was not loaded again by itself";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias del servidor")))
        << pane.toPlainText().toStdString();
}

TEST(LightNewsPaneTest, AnErrorStatusIsNoNews)
{
    // Port 0 lets the system pick a free port, which port() then tells; this keeps tests running
    // side by side apart. No page is set, so the request is answered with an error status and not
    // with a broken connection.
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
    // Blanks alone count as no address.
    pane.showAddress(QStringLiteral("  "));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a load
    // started by mistake time to report itself.
    QTest::qWait(200);
    EXPECT_FALSE(pane.showingUnavailable());
    EXPECT_FALSE(shown);
    EXPECT_TRUE(pane.toPlainText().trimmed().isEmpty()) << pane.toPlainText().toStdString();
    // With no text to look at, the background colour in the HTML is the sign that the pane still
    // holds its dark page and not a bare white document.
    EXPECT_TRUE(pane.toHtml().contains(QStringLiteral("#050403"))) << pane.toHtml().toStdString();
}

TEST(LightNewsPaneTest, NewWindowsAndOffSiteLinksGoToTheBrowserAndSiteLinksStay)
{
    PageServer server(0);
    ASSERT_TRUE(server.listening);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // The three links cover the three cases: a page of this site that asks for a new window,
    // another host, and a plain relative link within the site. Nothing has to listen at the second
    // address, since the pane must not load it.
    server.set("/noticias.html", "<html><body><h1>Noticias</h1><p>"
                                 "<a href=\"/evento.html\" target=\"_blank\">evento nuevo</a> "
                                 "<a href=\"http://localhost:9/tienda.html\">tienda</a> "
                                 "<a href='archivo.html'>archivo</a></p></body></html>");
    server.set("/archivo.html", "<html><body><h1>Archivo de noticias</h1></body></html>");
    std::vector<QUrl> opened;
    NewsPane pane;
    // The opener records addresses in place of starting a browser. It refers to a local vector,
    // which is declared before the pane and so outlives it.
    pane.setExternalOpener([&](const QUrl& url) { opened.push_back(url); });
    pane.resize(457, 249);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // A counter and not a flag, because the last step must tell the second page's arrival from the
    // first.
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
    // The link is looked up as written but must reach the opener resolved: "/evento.html" arrives
    // with the server's scheme, host and port in front. Clearing the list before each click keeps
    // one link's result from standing in for the next.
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

    // "archivo.html" is resolved against the current page, so it becomes /archivo.html on the same
    // server. The opener must stay unused while the pane moves to the new address.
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

TEST(LightNewsPaneTest, ALinkHandedToTheBrowserLeavesThePageShowing)
{
    PageServer server(0);
    ASSERT_TRUE(server.listening);
    const QString home = QStringLiteral("http://localhost:%1/noticias.html").arg(server.port());
    // This host differs from the page's, so the link is an outside one, but it names the port of
    // the same test server. A fetch made by mistake could then reach that server and turn up in
    // its request list.
    const QString forum = QStringLiteral("http://foro.localhost:%1/").arg(server.port());
    server.set("/noticias.html", QStringLiteral("<html><body><h1>Noticias del reino</h1><p>"
                                                "<a href=\"%1\">foro</a> "
                                                "<a href=\"mailto:soporte@kestrova.test\">soporte</a></p>"
                                                "</body></html>")
                                     .arg(forum)
                                     .toUtf8());
    std::vector<QUrl> opened;
    NewsPane pane;
    pane.setExternalOpener([&](const QUrl& url) { opened.push_back(url); });
    // With so short an interval, a page wrongly marked as failed would soon be loaded again and
    // add a second request to the list checked at the end.
    pane.setRetryInterval(200ms);
    pane.resize(457, 249);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    bool shown = false;
    QObject::connect(&pane, &NewsPane::newsShown, [&] { shown = true; });
    pane.showAddress(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 20000)) << "the news never loaded";

    for (const QString& href : {forum, QStringLiteral("mailto:soporte@kestrova.test")}) {
        SCOPED_TRACE(href.toStdString());
        opened.clear();
        const auto at = linkPosition(pane, href);
        ASSERT_TRUE(at.has_value()) << "no link in " << pane.toHtml().toStdString();
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, *at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000))
            << "the link never reached the shell";
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(href)});
        // This wait is meant to run out: the pane gets a full second in which the failure page
        // could appear, as it might come only after the click has been handled.
        EXPECT_FALSE(QTest::qWaitFor([&] { return pane.showingUnavailable(); }, 1000))
            << "a link handed to the browser was taken for a failed page";
        EXPECT_EQ(pane.pageUrl(), QUrl(home));
        EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias del reino")))
            << pane.toPlainText().toStdString();
    }
    // Checked once after both links, so neither a fetch of the forum nor a reload of the news page
    // can have gone unnoticed.
    EXPECT_EQ(requestsOf(server), std::vector<std::string>{"/noticias.html"}) << "nothing else was fetched";
}

TEST(LightNewsPaneTest, OnlyPicturesFromThePagesOwnSchemeHostAndPortAreFetched)
{
    const struct {
        const char* page;
        const char* picture;
        bool allowed;
    } cases[] = {
        {"http://www.example.com/noticias.html", "http://www.example.com/fotos/a.png", true},
        {"http://www.example.com/noticias.html", "http://WWW.Example.COM/a.png", true},
        {"http://www.example.com/noticias.html", "http://www.example.com:80/a.png", true},
        {"https://noticias.example.com:8443/", "https://noticias.example.com:8443/a.jpg", true},
        {"http://www.example.com/noticias.html", "http://www.example.com:8080/a.png", false},
        {"http://www.example.com/noticias.html", "https://www.example.com/a.png", false},
        {"https://www.example.com/noticias.html", "http://www.example.com/a.png", false},
        {"http://www.example.com/noticias.html", "http://example.com/a.png", false},
        {"http://www.example.com/noticias.html", "http://fotos.example.com/a.png", false},
        {"http://www.example.com/noticias.html", "http://www.example.org/a.png", false},
        {"http://www.example.com/noticias.html", "ftp://www.example.com/a.png", false},
        {"http://www.example.com/noticias.html", "file:///C:/Juego/a.png", false},
        {"http://www.example.com/noticias.html", "data:image/png;base64,iVBORw0KGgo=", false},
        {"http://www.example.com/noticias.html", "fotos/a.png", false}, // not resolved: no host
        {"", "http://www.example.com/a.png", false},                    // one of the pane's own pages
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            NewsPictures::allowed(QUrl(QString::fromLatin1(c.page)), QUrl(QString::fromLatin1(c.picture))),
            c.allowed)
            << c.page << " -> " << c.picture;
}

TEST(LightNewsPaneTest, ThePagesOwnPicturesShowAndBrokenForeignLocalOrOversizedOnesDoNot)
{
    PageServer server(0);
    // Each picture that must not show has a colour of its own: blue from the other server, magenta
    // from the disk, cyan too large, yellow without end. The pixel counts at the end of the test
    // thus name the one that got through.
    PageServer elsewhere(0, pictureFile({50, 50}, Qt::blue));
    ASSERT_TRUE(server.listening && elsewhere.listening);
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    QFile local(disk.filePath(QStringLiteral("propia.png")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(pictureFile({20, 20}, Qt::magenta));
    local.close();

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const QString foreign = QStringLiteral("http://localhost:%1/azul.png").arg(elsewhere.port());
    server.set("/fotos/buena.png", pictureFile({40, 30}, Qt::red), "image/png");
    server.set("/fotos/texto.png", "<html><body>No es una imagen</body></html>");
    // The address itself belongs to the page's server, so it passes the check made before
    // fetching; only following the redirect would lead to the other server.
    server.setRedirect("/fotos/salto.png", foreign.toUtf8());
    // One byte over the limit, in a file that holds a valid picture, so the size is the sole
    // reason to refuse it.
    server.set("/fotos/enorme.png", pictureFile({30, 30}, Qt::cyan, "PNG", NewsPictures::kLargestPicture + 1),
               "image/png");
    // The data begins with a complete, valid picture; showing what has arrived so far would
    // therefore paint yellow.
    server.setEndless("/fotos/sin-fin.png", pictureFile({30, 30}, Qt::yellow, "PNG", 64 * 1024));
    server.set("/fotos/verde.jpg", pictureFile({24, 24}, Qt::green, "JPEG"), "image/jpeg");
    // The page mixes relative, rooted and absolute addresses and puts some pictures in table
    // cells, so that each form has to be found and resolved. The good JPEG comes last: it shows
    // only if every failure before it lets the queue go on.
    server.set(
        "/noticias.html",
        QStringLiteral("<html><head><style>p.pie { font-weight: bold }</style></head><body>"
                       "<h1>Noticias con fotos</h1>"
                       "<p><img src=\"fotos/buena.png\"> <img src=\"fotos/falta.png\"> "
                       "<img src=\"/fotos/texto.png\"></p>"
                       "<p><img src=\"%1\"> <img src=\"%2\"> <img src=\"/fotos/salto.png\"></p>"
                       "<table><tr><td><img src=\"fotos/enorme.png\"></td>"
                       "<td><img src=\"fotos/sin-fin.png\"></td><td><img src=\"/fotos/verde.jpg\"></td>"
                       "</tr></table><p class=\"pie\">Texto bajo las fotos</p></body></html>")
            .arg(foreign, QUrl::fromLocalFile(local.fileName()).toString())
            .toUtf8());

    NewsPane pane;
    pane.setPictureDeadline(60s); // only the byte limit can end the endless picture in time
    pane.resize(600, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    bool shown = false;
    QObject::connect(&pane, &NewsPane::newsShown, [&] { shown = true; });
    pane.showAddress(base + QStringLiteral("/noticias.html"));
    // Both conditions are needed: the text is shown before its pictures are in, and before the
    // page has loaded there may be no pictures pending yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown && !pane.picturesPending(); }, 30000))
        << "waited 30 s for the page and its pictures; the server saw "
        << ::testing::PrintToString(requestsOf(server));

    const QString text = pane.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Noticias con fotos"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Texto bajo las fotos"))) << text.toStdString();
    EXPECT_EQ(pictureSize(pane, base + QStringLiteral("/fotos/buena.png")), QSize(40, 30));
    EXPECT_EQ(pictureSize(pane, base + QStringLiteral("/fotos/verde.jpg")), QSize(24, 24));
    // A refused picture keeps its 1x1 placeholder, so the document still has a resource for each
    // of these addresses.
    for (const char* left : {"/fotos/falta.png", "/fotos/texto.png", "/fotos/salto.png", "/fotos/enorme.png",
                             "/fotos/sin-fin.png"})
        EXPECT_EQ(pictureSize(pane, base + QLatin1String(left)), QSize(1, 1)) << left << " is not shown";
    // One at a time in the page's order; nothing from another site, the disk or a redirect there.
    EXPECT_EQ(requestsOf(server),
              (std::vector<std::string>{"/noticias.html", "/fotos/buena.png", "/fotos/falta.png",
                                        "/fotos/texto.png", "/fotos/salto.png", "/fotos/enorme.png",
                                        "/fotos/sin-fin.png", "/fotos/verde.jpg"}));
    // The foreign address appears twice in the page, once directly and once behind the redirect;
    // an empty list rules out both.
    EXPECT_EQ(requestsOf(elsewhere), std::vector<std::string>{});
    // The server learns of the cut connection through its own events, possibly after the pane has
    // finished, so this is waited for and not read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.endlessAnswersClosed(); }, 10000))
        << "the endless picture was never cut off";

    // What the player sees: the two pictures drawn, none of the others.
    EXPECT_GE(pixelsDrawn(pane, exactly(Qt::red)), 40 * 30);
    // JPEG does not keep the colour exactly, so any clear green counts, and half of the 576 pixels
    // is enough.
    EXPECT_GE(pixelsDrawn(pane, [](QRgb p) { return qGreen(p) > 180 && qRed(p) < 80 && qBlue(p) < 80; }),
              24 * 24 / 2);
    for (const QColor colour : {QColor(Qt::blue), QColor(Qt::magenta), QColor(Qt::cyan), QColor(Qt::yellow)})
        EXPECT_EQ(pixelsDrawn(pane, exactly(colour)), 0) << colour.name().toStdString();
}

TEST(LightNewsPaneTest, APictureThatNeverArrivesIsGivenUpAtItsDeadlineAndTheNextOneShows)
{
    PageServer server(0);
    ASSERT_TRUE(server.listening);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // The silent picture comes first in the page. As pictures are fetched one at a time, the good
    // one behind it can arrive only once the silent one has been given up.
    server.setSilent("/fotos/muda.png");
    server.set("/fotos/buena.png", pictureFile({40, 30}, Qt::red), "image/png");
    server.set("/noticias.html", "<html><body><h1>Noticias lentas</h1>"
                                 "<img src=\"fotos/muda.png\"><img src=\"fotos/buena.png\"></body></html>");
    NewsPane pane;
    pane.setPictureDeadline(1s);
    pane.resize(457, 249);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    bool shown = false;
    QObject::connect(&pane, &NewsPane::newsShown, [&] { shown = true; });
    pane.showAddress(base + QStringLiteral("/noticias.html"));
    // Waits for the text alone, without asking about pictures, so a pane that held the page back
    // for the silent picture would show up in the order of these steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 20000)) << "the news never loaded";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Noticias lentas")))
        << "the text waits for no picture";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.picturesPending(); }, 20000))
        << "the silent picture was never given up; the server saw "
        << ::testing::PrintToString(requestsOf(server));
    EXPECT_EQ(pictureSize(pane, base + QStringLiteral("/fotos/buena.png")), QSize(40, 30));
    EXPECT_EQ(pictureSize(pane, base + QStringLiteral("/fotos/muda.png")), QSize(1, 1));
    // A picture that fails must not turn the whole page into the failure page.
    EXPECT_FALSE(pane.showingUnavailable());
    // Arrived long after the page was laid out, and drawn at its own size all the same.
    EXPECT_GE(pixelsDrawn(pane, exactly(Qt::red)), 40 * 30);
}

TEST(LightNewsPaneTest, APageGetsAtMostItsNumberOfPicturesAndItsShareOfBytes)
{
    PageServer server(0);
    ASSERT_TRUE(server.listening);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // None of these pictures exists on the server, so the limit must count attempts and not
    // pictures that arrived. The eight beyond it must not be asked for at all.
    QByteArray many = "<html><body><p>Muchas fotos</p>";
    for (int n = 0; n < NewsPictures::kMostPictures + 8; ++n)
        many += "<img src=\"/n/" + QByteArray::number(n) + ".png\">";
    server.set("/muchas.html", many + "</body></html>");
    // Four of these fill all but a MiB of a page's share; the fifth does not fit.
    const qsizetype heavy = (NewsPictures::kLargestPageTotal - 1024 * 1024) / 4;
    // Each file alone has to be within the limit for one picture; otherwise the first four would
    // be refused too, and the test would say nothing about the page's total.
    ASSERT_LE(heavy, NewsPictures::kLargestPicture);
    QByteArray large = "<html><body><p>Fotos grandes</p>";
    for (int n = 1; n <= 5; ++n) {
        const QByteArray path = "/grande/" + QByteArray::number(n) + ".png";
        // The sizes run from 11x11 to 15x15, so a picture stored under another one's address would
        // be noticed.
        server.set(path, pictureFile({10 + n, 10 + n}, Qt::red, "PNG", heavy), "image/png");
        large += "<img src=\"" + path + "\">";
    }
    server.set("/grandes.html", large + "</body></html>");

    NewsPane pane;
    pane.resize(457, 249);
    pane.show();
    int shown = 0;
    QObject::connect(&pane, &NewsPane::newsShown, [&] { ++shown; });
    pane.showAddress(base + QStringLiteral("/muchas.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1 && !pane.picturesPending(); }, 30000))
        << "the server saw " << ::testing::PrintToString(requestsOf(server));
    std::vector<std::string> expected{"/muchas.html"};
    for (int n = 0; n < NewsPictures::kMostPictures; ++n)
        expected.push_back("/n/" + std::to_string(n) + ".png");
    EXPECT_EQ(requestsOf(server), expected);

    // The same pane goes on to a second page after the first has used up its number of pictures.
    // That four of them still arrive shows that the count starts again with each page.
    pane.showAddress(base + QStringLiteral("/grandes.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 2 && !pane.picturesPending(); }, 30000))
        << "the server saw " << ::testing::PrintToString(requestsOf(server));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(pictureSize(pane, base + QStringLiteral("/grande/%1.png").arg(n)), QSize(10 + n, 10 + n))
            << n;
    // The fifth is judged by the bytes the page has left, not by its own size, which equals that
    // of the four before it. The text below must still be there: going over the share costs the
    // picture and not the page.
    EXPECT_EQ(pictureSize(pane, base + QStringLiteral("/grande/5.png")), QSize(1, 1))
        << "past the page's share";
    EXPECT_TRUE(pane.toPlainText().contains(QStringLiteral("Fotos grandes")));
}

} // namespace
