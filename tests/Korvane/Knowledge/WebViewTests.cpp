// The sheets' embedded browser over a scripted engine, offscreen: what it loads when made, and what each
// redraw of its host loads once the page has moved elsewhere.

#include "Korvane/Knowledge/WebView.h"

#include "support/WidgetApplication.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

// An engine whose views are plain widgets: it keeps the loads asked of it, and shows what the test says.
class ScriptedEngine final : public WebViews::Engine {
public:
    mutable std::vector<std::pair<QUrl, std::chrono::milliseconds>> loads;
    // What the view shows; a load shows its address at once, as the engine's view does.
    mutable QUrl shown;
    bool loading = false;

    QWebEngineProfile* persistentProfile(const QString&, QObject*) const override { return nullptr; }
    WebViews::View privateView(QObject*, QWidget* parent) const override { return {new QWidget(parent), nullptr}; }
    void load(const WebViews::View&, const QUrl& address, std::chrono::milliseconds limit) const override
    {
        loads.emplace_back(address, limit);
        shown = address;
    }
    QUrl url(const WebViews::View&) const override { return shown; }
    bool isLoading(const WebViews::View&) const override { return loading; }
    std::unique_ptr<WebViews::PanelPage> panelPage(QWebEngineProfile*, const QString&,
                                                   WebViews::PanelEvents) const override
    {
        return nullptr;
    }
    std::unique_ptr<WebViews::PDFPrint> printPDF(QByteArray, Loaded) const override { return nullptr; }
};

TEST(WebView, ARedrawLoadsTheAddressOnlyWhenThePageMovedNothingLoadsAndItIsAWebPage)
{
    struct Case {
        const char* url;
        const char* shown;
        bool loading;
        bool loads;
    };
    const std::vector<Case> cases{
        {"https://school.test/les", "https://school.test/les", false, false},
        {"https://school.test", "https://school.test/", false, false},
        {"https://school.test/les", "https://school.test/les?stap=2", false, true},
        {"https://school.test/les", "", false, true},
        {"https://school.test/les", "https://elders.test/", true, false},
        {"http://school.test/les", "https://elders.test/", false, true},
        {"file:///etc/passwd", "", false, false},
        {"mailto:info@school.test", "about:blank", false, false},
        {"ftp://school.test/les", "", false, false},
        {"https://ik:geheim@school.test/", "", false, false},
        {"https:///zonder-host", "", false, false},
    };
    for (const auto& c : cases) {
        const auto load =
            WebView::addressToLoad(QUrl(QString::fromLatin1(c.url)), QUrl(QString::fromLatin1(c.shown)), c.loading);
        EXPECT_EQ(load.has_value(), c.loads) << c.url << " showing " << c.shown;
        if (load) {
            EXPECT_EQ(*load, QUrl(QString::fromLatin1(c.url)));
        }
    }
}

TEST(WebView, TheHostsRedrawsBringThePageBackButThePagesOwnDoNot)
{
    TestSupport::application();
    ScriptedEngine engine;
    QWidget host;
    host.resize(400, 300);
    const QUrl lesson(QStringLiteral("https://school.test/les"));
    WebView view(engine, lesson, &host, &host, &host);
    view.widget()->setGeometry(0, 40, 400, 260);
    ASSERT_EQ(engine.loads.size(), 1u) << "made: the address is loaded at once";
    EXPECT_EQ(engine.loads.front(), std::pair(lesson, std::chrono::milliseconds(std::chrono::seconds(60))));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::processEvents();
    engine.loads.clear();

    host.repaint();
    EXPECT_TRUE(engine.loads.empty()) << "the page shows its address";

    // A followed link: the page shows another address.
    engine.shown = QUrl(QStringLiteral("https://school.test/elders"));
    engine.loading = true;
    host.repaint();
    EXPECT_TRUE(engine.loads.empty()) << "the link still loads";
    engine.loading = false;
    view.widget()->repaint();
    EXPECT_TRUE(engine.loads.empty()) << "the page's own redraw is no redraw of its host";
    host.repaint(0, 0, 400, 40);
    ASSERT_EQ(engine.loads.size(), 1u) << "the host's redraw brings the address back";
    EXPECT_EQ(engine.loads.front().first, lesson);
    EXPECT_EQ(engine.loads.front().second, std::chrono::milliseconds(std::chrono::seconds(60)));
}

TEST(WebView, AnAddressThatIsNoWebPageIsNeverLoaded)
{
    TestSupport::application();
    ScriptedEngine engine;
    QWidget host;
    host.resize(400, 300);
    WebView view(engine, QUrl(QStringLiteral("file:///etc/passwd")), &host, &host, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.repaint();
    EXPECT_TRUE(engine.loads.empty());
}

} // namespace
} // namespace Korvane
