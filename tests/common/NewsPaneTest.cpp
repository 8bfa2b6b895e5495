// A news pane whose page cannot be loaded shows its own dark Spanish page,
// never the browser's error page, and loads the page again by itself once
// the server answers.
#include "NewsPane.h"
#include "MessageBoxes.h"
#include "PageServer.h"
#include "RecordingRegistry.h"
#include "RecordingShell.h"
#include "SpanishTranslations.h"
#include "WindowServices.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using kestrova::NewsPane;
using kestrova::testing::closedPort;
using OnePageServer = kestrova::testing::PageServer;
using namespace std::chrono_literals;

namespace {

/// The page's HTML as the browser holds it now.
QString htmlOf(NewsPane& pane)
{
    // The page answers through a callback, so the optional tells "no answer yet" apart from a page
    // that answered with empty text. The wait turns the event loop that delivers the answer.
    std::optional<QString> html;
    pane.page()->toHtml([&](const QString& text) { html = text; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return html.has_value(); }, 10000)) << "the page never gave its HTML";
    // After a timeout the failure is already recorded and the caller gets an empty string, in
    // which no text search can succeed.
    return html.value_or(QString());
}

TEST(NewsPaneTest, AServerThatIsDownShowsTheDarkSpanishPageUntilItAnswers)
{
    // The port is settled before any server exists, so one and the same address can fail first and
    // succeed once the server below listens on it.
    const quint16 port = closedPort();
    NewsPane pane;
    pane.resize(457, 249);
    pane.show();
    // Half a second between attempts leaves room for many of them inside the 20 second wait for
    // recovery further down.
    pane.setRetryInterval(500ms);
    pane.showAddress(QStringLiteral("http://127.0.0.1:%1/noticias.html").arg(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showingUnavailable(); }, 20000)) << "the load never failed";
    // The flag and the text are waited for separately, because the replacement page may still be
    // loading when the flag is already set. Each poll asks the page for its HTML afresh.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return htmlOf(pane).contains("Noticias no disponibles en este momento"); }, 10000))
        << htmlOf(pane).left(400).toStdString();
    EXPECT_FALSE(htmlOf(pane).contains("This site")) << "no browser error page";

    // Nothing calls showAddress again from here on, so the flag can only clear through the pane's
    // own repeated attempts.
    OnePageServer server(port, "<html><body><h1>Noticias del servidor</h1></body></html>");
    ASSERT_TRUE(server.listening);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.showingUnavailable(); }, 20000))
        << "the page was not loaded again by itself";
    ASSERT_TRUE(QTest::qWaitFor([&] { return htmlOf(pane).contains("Noticias del servidor"); }, 10000));
}

TEST(NewsPaneTest, AnEmptyAddressKeepsAnEmptyDarkPane)
{
    NewsPane pane;
    pane.show();
    // Two blanks instead of an empty string, so the test also covers an address that has
    // characters but names no page.
    pane.showAddress(QStringLiteral("  "));
    // The colour written in the HTML is the mark by which the test knows the pane's own page from
    // a bare blank one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return htmlOf(pane).contains("#050403"); }, 10000));
    // Having no address is not a failed load: the pane must neither set the flag nor show the
    // notice meant for a server that is down.
    EXPECT_FALSE(pane.showingUnavailable());
    EXPECT_FALSE(htmlOf(pane).contains("Noticias no disponibles"));
}

TEST(NewsPaneTest, OnlyLinksOnThePagesOwnSiteStayInThePane)
{
    const QUrl page(QStringLiteral("http://www.example.com/noticias.html"));
    const struct {
        const char* link;
        bool stays;
    } cases[] = {
        {"http://www.example.com/otra.html", true}, {"https://example.com/eventos.html", true},
        {"http://WWW.EXAMPLE.COM/x", true},         {"http://foro.example.com/", false},
        {"http://otro.example.org/", false},        {"mailto:soporte@example.com", false},
        {"file:///C:/Windows/notepad.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewsPane::staysOnSite(page, QUrl(QString::fromLatin1(c.link))), c.stays) << c.link;
}

TEST(NewsPaneTest, NewWindowsAndOffSiteLinksGoToTheBrowserAndThePaneStays)
{
    const quint16 port = closedPort();
    const QString home = QStringLiteral("http://127.0.0.1:%1/noticias.html").arg(port);
    OnePageServer server(port, "<html><body><h1>Noticias</h1>"
                               "<a id=\"nueva\" target=\"_blank\" href=\"/evento.html\">evento</a>"
                               "<a id=\"fuera\" href=\"http://localhost:9/tienda.html\">tienda</a>"
                               "</body></html>");
    ASSERT_TRUE(server.listening);
    std::vector<QUrl> opened;
    NewsPane pane;
    // The opener only records, so no real browser starts. The vector it writes to is declared
    // before the pane and therefore outlives it.
    pane.setExternalOpener([&](const QUrl& url) { opened.push_back(url); });
    pane.resize(457, 249);
    pane.show();
    bool shown = false;
    // Connected before showAddress, so the signal cannot come before there is a listener.
    QObject::connect(&pane, &NewsPane::newsShown, [&] { shown = true; });
    pane.showAddress(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 20000)) << "the news never loaded";

    const struct {
        const char* id;
        QString expected;
    } links[] = {
        {"nueva", QStringLiteral("http://127.0.0.1:%1/evento.html").arg(port)},
        {"fuera", QStringLiteral("http://localhost:9/tienda.html")},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.id);
        // Emptied for each link, so the wait below cannot be satisfied by the address the previous
        // link left behind.
        opened.clear();
        pane.page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(link.id));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000))
            << "the link never reached the shell";
        // Comparing the whole list also catches a link handed over twice. The relative
        // /evento.html must arrive completed with the page's host and port.
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(link.expected)});
        EXPECT_EQ(pane.url(), QUrl(home)) << "the pane stays on the operator's page";
    }
}

/// The centre of the element `id` on the page, in the pane's coordinates.
std::optional<QPoint> centreOf(NewsPane& pane, const QString& id)
{
    // Two separate states: "answered" ends the wait, while the point stays empty if the script
    // gave no pair of numbers, as when no element has that id.
    std::optional<QPoint> centre;
    bool answered = false;
    pane.page()->runJavaScript(
        QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                       "return [r.left+r.width/2, r.top+r.height/2];})()")
            .arg(id),
        [&](const QVariant& result) {
            answered = true;
            const QVariantList xy = result.toList();
            // The script's rectangle is relative to the visible part of the page, which matches
            // widget coordinates at normal zoom. A box at left 8, top 70, 440 wide and 40 high
            // gives (228, 90).
            if (xy.size() == 2)
                centre = QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000))
        << "the page never said where " << id.toStdString() << " is";
    return centre;
}

TEST(NewsPaneTest, ALinkHandedToTheBrowserLeavesThePageShowing)
{
    // Started without a page, because the page's forum link contains the port, which is known only
    // once the server listens.
    OnePageServer server(0);
    ASSERT_TRUE(server.listening);
    const QString home = QStringLiteral("http://localhost:%1/noticias.html").arg(server.port());
    const QString forum = QStringLiteral("http://foro.localhost:%1/").arg(server.port());
    server.set("/noticias.html",
               QStringLiteral("<html><body><h1>Noticias del reino</h1>"
                              "<a id=\"foro\" href=\"%1\" style=\"display:block;height:40px\">foro</a>"
                              "<a id=\"correo\" href=\"mailto:soporte@kestrova.test\" "
                              "style=\"display:block;height:40px\">soporte</a></body></html>")
                   .arg(forum)
                   .toUtf8());
    // The panes as the programs make them, with a shell that only remembers.
    kestrova::testing::RecordingShell shell;
    kestrova::testing::RecordingRegistry registry;
    kestrova::QtMessageBoxes messages;
    // The pane is made through the services instead of directly, so the clicks below travel the
    // programs' own wiring to the shell and not an opener set by the test.
    const kestrova::WindowServices services = kestrova::desktopServices(shell, registry, messages);
    QWidget window;
    window.resize(457, 249);
    auto* pane = qobject_cast<NewsPane*>(services.newsPane(&window, home));
    ASSERT_NE(pane, nullptr);
    pane->setRetryInterval(200ms);
    bool shown = false;
    QObject::connect(pane, &NewsPane::newsShown, [&] { shown = true; });
    pane->resize(457, 249);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The focus proxy is the inner widget that takes the page's input. It may appear later than
    // the view itself, and the clicks below need it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown && pane->focusProxy() != nullptr; }, 20000))
        << "the news never loaded";

    const struct {
        const char* id;
        QString expected;
    } links[] = {{"foro", forum}, {"correo", QStringLiteral("mailto:soporte@kestrova.test")}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.id);
        shell.urls.clear();
        const auto at = centreOf(*pane, QString::fromLatin1(link.id));
        ASSERT_TRUE(at.has_value());
        // A real mouse click on the inner widget, unlike the scripted click of the previous test,
        // so the browser engine treats it as the user's own navigation.
        QTest::mouseClick(pane->focusProxy(), Qt::LeftButton, {}, *at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.urls.empty(); }, 10000))
            << "the link never reached the shell";
        EXPECT_EQ(shell.urls, std::vector<QString>{link.expected});
        // Success here means the wait runs its full 1.5 seconds without the flag appearing. A
        // refused navigation can be reported late as a failed load, so checking once right after
        // the click would prove little.
        EXPECT_FALSE(QTest::qWaitFor([&] { return pane->showingUnavailable(); }, 1500))
            << "a link handed to the browser was taken for a failed page";
        EXPECT_EQ(pane->url(), QUrl(home));
        // The address alone is not enough, since other content could be showing under it; the text
        // proves the news is still there.
        const QString html = htmlOf(*pane);
        EXPECT_TRUE(html.contains(QStringLiteral("Noticias del reino"))) << html.left(400).toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("Noticias no disponibles")));
    }
}

TEST(NewsPaneTest, TheMenuOffersNoPageSourceAndNoSavingAndSpeaksSpanish)
{
    // A named object, created before the menu and alive until the test ends, so the translations
    // are in place when the menu's texts are read.
    const kestrova::SpanishTranslations spanish(QDir::tempPath());
    NewsPane pane;
    pane.resize(457, 249);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    bool shown = false;
    QObject::connect(&pane, &QWebEngineView::loadFinished, [&](bool) { shown = true; });
    pane.setHtml(QStringLiteral("<html><body><h1>Noticias</h1></body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown && pane.focusProxy() != nullptr; }, 20000));

    // A right click on the page, as the player would.
    QWidget* page = pane.focusProxy();
    const QPoint at(200, 120);
    QMenu* menu = nullptr;
    // A context menu is a top-level window of its own, not a child to look up in the pane. It
    // appears some time after the click, so this is polled, and it leaves what it found in the
    // outer pointer.
    const auto findMenu = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    };
    QTest::mousePress(page, Qt::RightButton, {}, at);
    QTest::mouseRelease(page, Qt::RightButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor(findMenu, 10000)) << "no context menu appeared";
    const QList<QAction*> actions = menu->actions();
    // Compared by action and not by text, so the check holds in whatever language the menu is
    // shown.
    for (const auto removed : {QWebEnginePage::ViewSource, QWebEnginePage::SavePage})
        EXPECT_FALSE(actions.contains(pane.pageAction(removed))) << removed;
    EXPECT_TRUE(actions.contains(pane.pageAction(QWebEnginePage::Reload)));
    QStringList texts;
    for (QAction* action : actions)
        if (!action->isSeparator())
            texts << action->text();
    // The exact list also fails on an extra entry or a changed order. Separators were skipped
    // above because they carry no text.
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Atrás"), "Adelante", "Recargar"}));
    menu->close();
}

} // namespace
