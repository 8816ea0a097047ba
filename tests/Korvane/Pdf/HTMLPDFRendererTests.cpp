/*
 * Runs the HTML-to-PDF renderer inside a Qt event loop and judges the bytes it returns by
 * searching the PDF for its header, page objects and image dictionaries. Rendering answers through
 * a callback, so the cases go through one helper that pumps events until the answer is there. The
 * real engine is used where pages must truly load and print; two substitute engines make a print
 * or load fail on demand. Cases about outside access count what arrives at a server or listener on
 * the loopback address. The setup in main has to happen before the first test builds a renderer.
 */
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Pdf/HTMLPDFRenderer.h"

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"
#include "support/WebEngineSanitizer.h"

#include "support/ServingThread.h"
#include "support/WidgetApplication.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <future>
#include <regex>
#include <unistd.h>

using Korvane::HTMLPDFRenderer;
using Korvane::PDFRenderer;

namespace {

std::string pngOf(const QImage& image)
{
    // The buffer writes straight into this array, so the array is declared first and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// One picture serves three uses: embedded as a data address, written to disk as a local file, and
// sent back by the counting server. It has to decode properly, because only then does its absence
// from a PDF mean that it was not fetched.
std::string smallPNG()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    return pngOf(image);
}

std::string dataURI(const std::string& png)
{
    // Base64 yields only letters, digits, plus, slash and equals signs, so the result fits inside
    // a quoted HTML attribute without escaping.
    return "data:image/png;base64," + QByteArray::fromStdString(png).toBase64().toStdString();
}

// Turns the callback into a return value. The optional stays empty until the renderer answers, and
// events are pumped meanwhile because the engine needs this thread's loop to make progress. After
// two minutes without an answer the test is marked as failed and the caller gets an error instead
// of an empty optional.
PDFRenderer::Result render(HTMLPDFRenderer& renderer, std::string html)
{
    std::optional<PDFRenderer::Result> result;
    renderer.render(std::move(html), [&](PDFRenderer::Result done) { result = std::move(done); });
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return result.has_value(); }, std::chrono::minutes(2)));
    return result ? std::move(*result) : std::unexpected(Korvane::PDFRenderError{"no answer"});
}

// A failed render becomes an empty string, which has no PDF header but also no image. Tests that
// expect no image therefore assert the result first.
std::string textOf(const PDFRenderer::Result& result)
{
    return result ? std::string(result->begin(), result->end()) : std::string();
}

// The PDF writer keeps image dictionaries outside compressed streams.
bool hasImage(const std::string& pdf)
{
    return pdf.find("/Subtype /Image") != std::string::npos;
}

int pageCount(const std::string& pdf)
{
    // The word boundary keeps the page tree out of the count: "/Type /Page" matches, while in
    // "/Type /Pages" the letter s follows and there is no boundary. Static, so the pattern is
    // compiled once.
    static const std::regex page(R"(/Type\s*/Page\b)");
    return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// The heights of the pages' media boxes, in points.
std::vector<double> pageHeights(const std::string& pdf)
{
    // Matches only boxes that start at 0 0 and captures the fourth number: "/MediaBox [0 0 595
    // 842]" gives 842. A box written otherwise is left out, so callers check how many heights they
    // got before they read one.
    static const std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+[0-9.]+\s+([0-9.]+)\s*\])");
    std::vector<double> heights;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator(); ++it)
        heights.push_back(std::stod((*it)[1].str()));
    return heights;
}

// The engine's closed print, but its paginated print gives nothing, as a failed print job does.
class EngineWhosePrintFails final : public WebViews::Engine {
public:
    // Keeps a reference only, so the wrapped engine must outlive this object and the renderers
    // that use it.
    explicit EngineWhosePrintFails(const WebViews::Engine& engine) : engine_(engine) {}

    QWebEngineProfile* persistentProfile(const QString& name, QObject* owner) const override
    {
        return engine_.persistentProfile(name, owner);
    }
    WebViews::View privateView(QObject* owner, QWidget* parent) const override
    {
        return engine_.privateView(owner, parent);
    }
    void load(const WebViews::View& view, const QUrl& address, std::chrono::milliseconds limit) const override
    {
        engine_.load(view, address, limit);
    }
    QUrl url(const WebViews::View& view) const override { return engine_.url(view); }
    bool isLoading(const WebViews::View& view) const override { return engine_.isLoading(view); }
    std::unique_ptr<WebViews::PanelPage> panelPage(QWebEngineProfile* profile, const QString& observer,
                                                   WebViews::PanelEvents events) const override
    {
        return engine_.panelPage(profile, observer, std::move(events));
    }
    std::unique_ptr<WebViews::PDFPrint> printPDF(QByteArray document, Loaded loaded) const override
    {
        // The document really loads in the wrapped engine and its load result goes to the caller
        // unchanged. Only the returned print is wrapped, which confines the failure to printPages.
        return std::make_unique<Print>(engine_.printPDF(std::move(document), std::move(loaded)));
    }

private:
    class Print final : public WebViews::PDFPrint {
    public:
        explicit Print(std::unique_ptr<WebViews::PDFPrint> print) : print_(std::move(print)) {}
        int blockedRequests() const override { return print_->blockedRequests(); }
        void printPages(std::function<void(QByteArray)> done) override
        {
            // Empty bytes are how a print says it produced nothing. They are delivered from a
            // later turn of the event loop, so the callback does not run while printPages is still
            // on the stack.
            QTimer::singleShot(0, [done = std::move(done)] { done({}); });
        }
        // Stays real, because this is the route the renderer falls back on after the empty answer
        // above.
        void printWholePage(WebViews::Printed done) override { print_->printWholePage(std::move(done)); }

    private:
        std::unique_ptr<WebViews::PDFPrint> print_;
    };

    const WebViews::Engine& engine_;
};

// An engine that loads nothing: the load ends as told, and so does each print.
class ScriptedPrintEngine final : public WebViews::Engine {
public:
    // Left alone, this holds success, since a default-constructed expected has a value. A case
    // needs to set it only to make the load fail.
    std::expected<void, QString> loadResult;
    // An empty array stands for a paginated print that gave nothing.
    QByteArray pages;
    std::expected<QByteArray, QString> wholePage;

    QWebEngineProfile* persistentProfile(const QString&, QObject*) const override { return nullptr; }
    WebViews::View privateView(QObject*, QWidget*) const override { return {}; }
    void load(const WebViews::View&, const QUrl&, std::chrono::milliseconds) const override {}
    QUrl url(const WebViews::View&) const override { return {}; }
    bool isLoading(const WebViews::View&) const override { return false; }
    std::unique_ptr<WebViews::PanelPage> panelPage(QWebEngineProfile*, const QString&,
                                                   WebViews::PanelEvents) const override
    {
        return nullptr;
    }
    std::unique_ptr<WebViews::PDFPrint> printPDF(QByteArray, Loaded loaded) const override
    {
        // The load result is copied when printPDF is called, so it must be set before rendering
        // starts. Posting the callback lets the caller receive the print object before it hears
        // that the load has ended.
        QTimer::singleShot(0, [loaded = std::move(loaded), result = loadResult] { loaded(result); });
        return std::make_unique<Print>(*this);
    }

private:
    class Print final : public WebViews::PDFPrint {
    public:
        explicit Print(const ScriptedPrintEngine& engine) : engine_(engine) {}
        int blockedRequests() const override { return 0; }
        void printPages(std::function<void(QByteArray)> done) override
        {
            // The scripted bytes are read when the print is asked for and copied into the posted
            // callback, which then no longer depends on the engine.
            QTimer::singleShot(0, [done = std::move(done), pdf = engine_.pages] { done(pdf); });
        }
        void printWholePage(WebViews::Printed done) override
        {
            QTimer::singleShot(0, [done = std::move(done), pdf = engine_.wholePage] { done(pdf); });
        }

    private:
        // Each print reads its answers from the engine that made it, so the engine has to live
        // longer.
        const ScriptedPrintEngine& engine_;
    };
};

// Counts every request that reaches it: the page must never make one.
class CountingServer {
public:
    CountingServer()
    {
        // The pattern accepts a GET for any path and answers with a valid PNG. An image that did
        // get through would therefore show up twice: in the counter and in the PDF.
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content(png_, "image/png");
        });
    }

    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(thread_.port()) + std::string(path);
    }

    // Raised on the serving thread and read by the test's thread, hence atomic.
    std::atomic<int> requests{0};

private:
    std::string png_ = smallPNG();
    httplib::Server server_;
    // Declared last so that it is destroyed first, while the server and the picture its handler
    // uses still exist.
    TestSupport::ServingThread thread_{server_};
};

} // namespace

TEST(HTMLPDFRendererTests, RendersPlainDocumentAsPDF)
{
    HTMLPDFRenderer renderer;
    const auto result =
        render(renderer, "<html><body style='background:#fc0'><h1>Rapport</h1><p>Tekst</p></body></html>");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(textOf(result).starts_with("%PDF-"));
    // The coloured background shows that painted areas do not count as images, which the tests
    // below rely on when they expect none.
    EXPECT_FALSE(hasImage(textOf(result)));
}

TEST(HTMLPDFRendererTests, ShowsInlineDataImage)
{
    HTMLPDFRenderer renderer;
    const auto result = render(renderer, "<p>Logo</p><img src='" + dataURI(smallPNG()) + "'>");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(hasImage(textOf(result)));
    // A data address carries its content within the document, so it must not be counted as a
    // blocked request.
    EXPECT_EQ(renderer.blockedRequests(), 0);
}

// Whatever the page asks for outside itself, nothing leaves the renderer and nothing is shown.
TEST(HTMLPDFRendererTests, MakesNoRequestOutsideTheDocument)
{
    CountingServer server;
    TestSupport::TemporaryFolder folder;
    // The file exists and holds a valid picture, so its absence from the PDF cannot be explained
    // by a wrong path.
    const auto localImage = KorvaneTests::writeFile(folder.path() / "local.png", smallPNG());

    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        // An empty alternative text: a missing image draws no broken-image sign.
        {"external image", "<img alt='' src='" + server.url("/image.png") + "'>"},
        {"external stylesheet", "<link rel='stylesheet' href='" + server.url("/style.css") + "'><p>x</p>"},
        {"background image",
         "<div style=\"width:50px;height:50px;background:url('" + server.url("/bg.png") + "')\"></div>"},
        {"script", "<script>new Image().src = '" + server.url("/script") + "';</script><p>x</p>"},
        {"meta refresh", "<meta http-equiv='refresh' content='0; url=" + server.url("/refresh") + "'><p>x</p>"},
        {"iframe", "<iframe src='" + server.url("/frame") + "'></iframe>"},
        {"file image", "<img alt='' src='file://" + localImage.string() + "'>"},
        {"scheme of the document", std::string("<img alt='' src='") + HTMLPDFRenderer::documentScheme + ":other'>"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A renderer accepts one render only, so each case needs its own.
        HTMLPDFRenderer renderer;
        const auto result = render(renderer, testCase.html);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_TRUE(textOf(result).starts_with("%PDF-"));
        // Covers what the server cannot see, such as the local file and the document's own scheme.
        // The request counter covers the reverse: scripts, refreshes and stylesheets that would
        // leave no image behind.
        EXPECT_FALSE(hasImage(textOf(result)));
    }
    EXPECT_EQ(server.requests.load(), 0);
}

// Opening a document tells nobody: no element makes the engine connect anywhere, not even with a
// speculative socket that never carries a request.
TEST(HTMLPDFRendererTests, OpensNoConnectionForAnyRemoteReference)
{
    // A bare TCP listener rather than an HTTP server, because a connection must count even if no
    // request follows. Port 0 lets the system pick a free one.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        // The handler runs on the thread that pumps events, so a plain int is enough for the
        // counter.
        while (auto* socket = listener.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.serverPort());
    const auto at = [&](std::string_view path) { return base + std::string(path); };
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"image input", "<input type='image' alt='' src='" + at("/input.png") + "'>"},
        {"image", "<img alt='' src='" + at("/image.png") + "'>"},
        {"source set", "<img alt='' srcset='" + at("/srcset.png") + " 2x'><picture><source srcset='" + at("/source.png") +
                           "'><img alt='' src='data:,'></picture>"},
        {"hints", "<link rel='preconnect' href='" + at("/") + "'><link rel='dns-prefetch' href='" + at("/") +
                      "'><link rel='prefetch' href='" + at("/prefetch") + "'><link rel='preload' as='image' href='" +
                      at("/preload.png") + "'><link rel='icon' href='" + at("/favicon.ico") + "'>"},
        {"styles", "<link rel='stylesheet' href='" + at("/style.css") + "'><style>@import url('" + at("/import.css") +
                       "'); @font-face { font-family: far; src: url('" + at("/font.woff") +
                       "'); } p { font-family: far; }</style><p>x</p><div style=\"width:50px;height:50px;background:url('" +
                       at("/bg.png") + "')\"></div>"},
        {"media", "<video poster='" + at("/poster.png") + "' src='" + at("/video.mp4") + "'></video><audio src='" +
                      at("/audio.ogg") + "'></audio>"},
        {"embedded", "<object data='" + at("/object") + "'></object><embed src='" + at("/embed") + "'><iframe src='" +
                         at("/frame") + "'></iframe><svg width='10' height='10'><image href='" + at("/svg.png") +
                         "' width='10' height='10'/></svg>"},
        {"script and navigation", "<!DOCTYPE html><meta http-equiv='refresh' content='0; url=" + at("/refresh") +
                                      "'><script src='" + at("/script.js") + "'></script><a href='" + at("/link") +
                                      "' ping='" + at("/ping") + "'>link</a><form action='" + at("/form") +
                                      "'><input type='submit'></form>"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Reset for each case, so that a failure points at the markup that caused it.
        connections = 0;
        HTMLPDFRenderer renderer;
        const auto result = render(renderer, testCase.html);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_TRUE(textOf(result).starts_with("%PDF-"));
        // A late speculative connection counts as well.
        (void)KorvaneTests::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        // The wait above has a condition that is never true, so it always pumps events for the
        // full 300 ms before this check.
        EXPECT_EQ(connections, 0);
    }
}

// More than the 2 MB that loading HTML text directly allows: the image at the end shows that the
// whole document arrived.
TEST(HTMLPDFRendererTests, RendersFiveMegabyteDocument)
{
    // Random pixels hardly compress, which makes the size predictable: 1000 x 1000 pixels of 3
    // bytes give a PNG of about 3 MB, base64 makes that 4 MB, and the HTML comment adds 1 MB.
    QImage noise(1000, 1000, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        // Pixels in this format are 32 bits wide with the top byte set to 0xFF, so the random
        // value fills only the lower 24 bits.
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
    }
    std::string html = "<p>Begin</p><!-- ";
    // The padding stands before the image, so a document cut short would lose the image and fail
    // the last check.
    html.append(1'000'000, 'x');
    html += " --><img style='width:200px' src='" + dataURI(pngOf(noise)) + "'>";
    // Guards the premise: with a smaller document the test would pass without proving anything
    // about size.
    ASSERT_GT(html.size(), 5'000'000u);

    HTMLPDFRenderer renderer;
    const auto result = render(renderer, html);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(hasImage(textOf(result)));
}

// A failed print job is no failure: the page's own PDF is the result, the whole page on one page.
TEST(HTMLPDFRendererTests, AFailedPrintGivesTheWholePageAsOnePDFPage)
{
    const auto engine = WebViews::engine();
    ASSERT_TRUE(engine) << engine.error().toStdString();
    // The first star unwraps the expected value and the second follows the pointer inside it. The
    // local variable stays in scope for as long as the wrapper is used.
    EngineWhosePrintFails failing(**engine);
    // In points, 72 to the inch: 297 mm / 25.4 x 72 = 841.89.
    constexpr double a4Height = 841.89;
    struct Case {
        const char* name;
        std::string html;
        // Whether the content is taller than one A4 sheet.
        bool tall;
    };
    const Case cases[] = {
        {"short page", "<body style='background:#fc0'><h1>Rapport</h1></body>", false},
        {"four sheets tall", "<body style='margin:0'><div style='height:4000px;background:#0cf'>Lang</div></body>",
         true},
        {"with an inline image", "<p>Logo</p><img src='" + dataURI(smallPNG()) + "'>", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HTMLPDFRenderer renderer(failing);
        const auto result = render(renderer, testCase.html);
        ASSERT_TRUE(result) << result.error().message;
        const auto pdf = textOf(result);
        EXPECT_TRUE(pdf.starts_with("%PDF-"));
        EXPECT_EQ(pageCount(pdf), 1);
        // The expectation is taken from the markup itself: an image must appear exactly when the
        // case embeds one.
        EXPECT_EQ(hasImage(pdf), testCase.html.find("data:image") != std::string::npos);
        const auto heights = pageHeights(pdf);
        // Stops the test here if no box was found, because front() on an empty vector is
        // undefined.
        ASSERT_EQ(heights.size(), 1u);
        // A CSS pixel is 1/96 inch and a point 1/72 inch, hence the factor 0.75: 4000 pixels
        // become 3000 points, all on one page. Short content has to stay below the height of an A4
        // sheet.
        if (testCase.tall)
            EXPECT_GE(heights.front(), 4000 * 0.75);
        else
            EXPECT_LT(heights.front(), a4Height);
    }
    // The same tall page, printed, is paginated.
    HTMLPDFRenderer renderer;
    // Index 1 is the tall case, so the order of the table matters here.
    const auto printed = render(renderer, cases[1].html);
    ASSERT_TRUE(printed) << printed.error().message;
    // 3000 points / 841.89 is about 3.6 sheets, so even without margins four pages are needed.
    EXPECT_GE(pageCount(textOf(printed)), 4);
}

// The engine's failures reach the caller as the engine gave them; a print that gave nothing is none.
TEST(HTMLPDFRendererTests, PassesOnTheEnginesFailures)
{
    struct Case {
        const char* name;
        std::expected<void, QString> load;
        QByteArray pages;
        std::expected<QByteArray, QString> wholePage;
        // The PDF's bytes, or the failure after a "!".
        std::string result;
    };
    // Each row leaves later answers usable where they must not be used. The failed load still has
    // both prints ready, and the successful paginated print still has a whole page ready, so a
    // renderer that went on too far would return the wrong bytes.
    const Case cases[] = {
        {"load fails", std::unexpected(QStringLiteral("net::ERR_FAILED")), "%PDF-pages", QByteArray("%PDF-whole"),
         "!net::ERR_FAILED"},
        {"print gives pages", {}, "%PDF-pages", QByteArray("%PDF-whole"), "%PDF-pages"},
        {"print gives nothing", {}, {}, QByteArray("%PDF-whole"), "%PDF-whole"},
        {"whole page fails too", {}, {}, std::unexpected(QStringLiteral("no PDF here")), "!no PDF here"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Created before the renderer, and so destroyed after it, since the renderer works with
        // this very engine.
        ScriptedPrintEngine engine;
        engine.loadResult = testCase.load;
        engine.pages = testCase.pages;
        engine.wholePage = testCase.wholePage;
        HTMLPDFRenderer renderer(engine);
        const auto result = render(renderer, "<p>x</p>");
        // The exclamation mark keeps an error text from passing for PDF bytes, so one string
        // comparison covers both outcomes.
        EXPECT_EQ(result ? textOf(result) : "!" + result.error().message, testCase.result);
    }
}

TEST(HTMLPDFRendererTests, OneRenderPerRenderer)
{
    HTMLPDFRenderer renderer;
    ASSERT_TRUE(render(renderer, "<p>een</p>"));
    // The second call must still answer, with an error: if the callback never came, the helper's
    // own check would fail this test.
    EXPECT_FALSE(render(renderer, "<p>twee</p>"));
}

// A tool prints through the window's agent host: the page is rendered on the UI thread while the
// tool's thread waits.
TEST(HTMLPDFRendererTests, TheAgentHostPrintsForAToolThread)
{
    Korvane::DesktopAgentHost host;
    // The bytes, or the failure after a "!".
    auto printed = std::async(std::launch::async, [&]() -> std::string {
        const auto result = host.renderPDF("<h1>Brief</h1><p>Beste lezer</p>", {});
        return result ? std::string(result->begin(), result->end()) : "!" + result.error();
    });
    // Only polls the future and keeps pumping events in between. A blocking get() at this point
    // would stop the loop that the tool thread's render depends on, and neither side would finish.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return printed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::minutes(2)));
    const auto result = printed.get();
    EXPECT_TRUE(result.starts_with("%PDF-")) << result.substr(0, 200);
    // The UI thread itself cannot wait for its own work.
    EXPECT_FALSE(host.renderPDF("<p>x</p>", {}));
}

// The order matters: Qt reads the environment when the application starts, and Qt WebEngine wants
// custom schemes registered before the application exists.
int main(int argc, char** argv)
{
    // Lets the tests run on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's own sandbox cannot start as root; only this harness turns it off.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    HTMLPDFRenderer::registerScheme();
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    // Every case here renders in the engine.
    struct WebEngineCheck : ::testing::Environment {
        // A skip raised in a global environment's SetUp applies to every test in the program, so
        // the check is written once. GoogleTest takes ownership of the environment object and
        // deletes it.
        void SetUp() override
        {
            if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
        }
    };
    ::testing::AddGlobalTestEnvironment(new WebEngineCheck);
    return RUN_ALL_TESTS();
}
