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

#include <atomic>
#include <future>
#include <unistd.h>

using Korvane::HTMLPDFRenderer;
using Korvane::PDFRenderer;

namespace {

std::string pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string smallPNG()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    return pngOf(image);
}

std::string dataURI(const std::string& png)
{
    return "data:image/png;base64," + QByteArray::fromStdString(png).toBase64().toStdString();
}

PDFRenderer::Result render(HTMLPDFRenderer& renderer, std::string html)
{
    std::optional<PDFRenderer::Result> result;
    renderer.render(std::move(html), [&](PDFRenderer::Result done) { result = std::move(done); });
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return result.has_value(); }, std::chrono::minutes(2)));
    return result ? std::move(*result) : std::unexpected(Korvane::PDFRenderError{"no answer"});
}

std::string textOf(const PDFRenderer::Result& result)
{
    return result ? std::string(result->begin(), result->end()) : std::string();
}

// The PDF writer keeps image dictionaries outside compressed streams.
bool hasImage(const std::string& pdf)
{
    return pdf.find("/Subtype /Image") != std::string::npos;
}

// Counts every request that reaches it: the page must never make one.
class CountingServer {
public:
    CountingServer()
    {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content(png_, "image/png");
        });
    }

    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(thread_.port()) + std::string(path);
    }

    std::atomic<int> requests{0};

private:
    std::string png_ = smallPNG();
    httplib::Server server_;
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
    EXPECT_FALSE(hasImage(textOf(result)));
}

TEST(HTMLPDFRendererTests, ShowsInlineDataImage)
{
    HTMLPDFRenderer renderer;
    const auto result = render(renderer, "<p>Logo</p><img src='" + dataURI(smallPNG()) + "'>");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(hasImage(textOf(result)));
    EXPECT_EQ(renderer.blockedRequests(), 0);
}

// Whatever the page asks for outside itself, nothing leaves the renderer and nothing is shown.
TEST(HTMLPDFRendererTests, MakesNoRequestOutsideTheDocument)
{
    CountingServer server;
    TestSupport::TemporaryFolder folder;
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
        HTMLPDFRenderer renderer;
        const auto result = render(renderer, testCase.html);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_TRUE(textOf(result).starts_with("%PDF-"));
        EXPECT_FALSE(hasImage(textOf(result)));
    }
    EXPECT_EQ(server.requests.load(), 0);
}

// Opening a document tells nobody: no element makes the engine connect anywhere, not even with a
// speculative socket that never carries a request.
TEST(HTMLPDFRendererTests, OpensNoConnectionForAnyRemoteReference)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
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
        connections = 0;
        HTMLPDFRenderer renderer;
        const auto result = render(renderer, testCase.html);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_TRUE(textOf(result).starts_with("%PDF-"));
        // A late speculative connection counts as well.
        (void)KorvaneTests::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(connections, 0);
    }
}

// More than the 2 MB that loading HTML text directly allows: the image at the end shows that the
// whole document arrived.
TEST(HTMLPDFRendererTests, RendersFiveMegabyteDocument)
{
    QImage noise(1000, 1000, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
    }
    std::string html = "<p>Begin</p><!-- ";
    html.append(1'000'000, 'x');
    html += " --><img style='width:200px' src='" + dataURI(pngOf(noise)) + "'>";
    ASSERT_GT(html.size(), 5'000'000u);

    HTMLPDFRenderer renderer;
    const auto result = render(renderer, html);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(hasImage(textOf(result)));
}

TEST(HTMLPDFRendererTests, OneRenderPerRenderer)
{
    HTMLPDFRenderer renderer;
    ASSERT_TRUE(render(renderer, "<p>een</p>"));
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
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return printed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::minutes(2)));
    const auto result = printed.get();
    EXPECT_TRUE(result.starts_with("%PDF-")) << result.substr(0, 200);
    // The UI thread itself cannot wait for its own work.
    EXPECT_FALSE(host.renderPDF("<p>x</p>", {}));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's own sandbox cannot start as root; only this harness turns it off.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    HTMLPDFRenderer::registerScheme();
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    // Every case here renders in the engine.
    struct WebEngineCheck : ::testing::Environment {
        void SetUp() override
        {
            if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
        }
    };
    ::testing::AddGlobalTestEnvironment(new WebEngineCheck);
    return RUN_ALL_TESTS();
}
