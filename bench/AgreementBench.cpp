// The processing agreement's PDF: a 20-page agreement rendered (target: under 200 ms), and the
// window repainting on the main thread while one renders on the pool, as the screen does it.

#include "Korvane/Admin/Tenants/Agreement/AgreementPDF.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace Korvane::Admin {
namespace {

// The pad's picture: one slanted black stroke on white, encoded as PNG in memory, so no file is
// read or written.
QByteArray signature()
{
    QImage image(300, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(20, 120, 280, 40);
    // Painting is finished before the image is encoded; without this the painter would stay active
    // on it until the function returns.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // QBuffer writes straight into the byte array, so the bytes are complete here although the
    // buffer is still open.
    image.save(&buffer, "PNG");
    return bytes;
}

// Twenty pages of articles, the answers and the pad.
QJsonObject twentyPages()
{
    // All elements land in one form page; the length comes from the text alone: 20 blocks of 15
    // articles, numbered 1.1 to 20.15. The pages counter shows how many PDF pages that really
    // gives.
    QJsonArray elements;
    for (int page = 0; page < 20; ++page) {
        QString html;
        for (int article = 0; article < 15; ++article)
            html += QStringLiteral("<p><b>Artikel %1.%2</b> De verwerker verwerkt de persoonsgegevens van {organisatie} uitsluitend "
                                   "in opdracht en volgens de schriftelijke instructies van de verwerkingsverantwoordelijke, en "
                                   "neemt passende technische en organisatorische maatregelen.</p>")
                        .arg(page + 1)
                        .arg(article + 1);
        elements.append(QJsonObject{{"name", QStringLiteral("deel%1").arg(page)}, {"type", "html"}, {"html", html}});
    }
    // This name is also the placeholder in the articles and the key in the benchmarks' answers, so
    // the three change together.
    elements.append(QJsonObject{{"name", "organisatie"}, {"type", "text"}, {"title", "Organisatie"}, {"isRequired", true}});
    elements.append(QJsonObject{{"name", "handtekening"}, {"type", "signaturepad"}, {"title", "Handtekening"}});
    return QJsonObject{{"title", "Verwerkersovereenkomst"}, {"pages", QJsonArray{QJsonObject{{"elements", elements}}}}};
}

void BM_RenderTwentyPageAgreement(benchmark::State& state)
{
    Bench::offscreenApplication();
    const auto definition = twentyPages();
    const AgreementAnswers answers{{"organisatie", "Demoschool"}};
    const auto pad = signature();
    std::int64_t bytes = 0;
    qsizetype pages = 0;
    for (auto _ : state) {
        auto pdf = renderAgreementPDF(definition, answers, pad, "nl");
        // The loop ends after an error, and the counters keep the values of the last PDF that did
        // render, or zero.
        if (!pdf) state.SkipWithError("not rendered");
        else {
            bytes = pdf->size();
            // The shorter text is also found inside the longer one, so the page tree's nodes are
            // subtracted: 20 pages under one node count as 21 - 1 = 20. This works only while the
            // page objects stand uncompressed in the file.
            pages = pdf->count("/Type /Page") - pdf->count("/Type /Pages");
        }
    }
    state.counters["pdfBytes"] = static_cast<double>(bytes);
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_RenderTwentyPageAgreement)->Unit(benchmark::kMillisecond);

// The longest pause between two repaints of a window while the agreement renders off the main thread.
void BM_RepaintWhileRendering(benchmark::State& state)
{
    Bench::offscreenApplication();
    const auto definition = twentyPages();
    const auto pad = signature();
    QLabel window(QStringLiteral("Verwerkersovereenkomst"));
    window.resize(800, 600);
    window.show();
    double longest = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // The worker sets this flag as its last step and the loop below polls it from the main
        // thread, hence the atomic.
        std::atomic<bool> done = false;
        std::thread render([&] {
            benchmark::DoNotOptimize(renderAgreementPDF(definition, {{"organisatie", "Demoschool"}}, pad, "nl"));
            done = true;
        });
        QElapsedTimer frame;
        while (!done) {
            frame.start();
            // A repaint draws at once, where an update would be merged with others by the event
            // loop, so each pass times a real paint plus the events waiting.
            window.repaint();
            QApplication::processEvents();
            longest = std::max(longest, frame.nsecsElapsed() / 1e6);
            ++frames;
        }
        // The thread uses this iteration's flag by reference, and destroying a thread that is
        // still joinable terminates the program, so it is joined before the scope ends.
        render.join();
    }
    state.counters["longestFrameMs"] = longest;
    // Divided by the iterations: 600 frames over 3 renders show as 200. The longest frame is not
    // averaged; it is the worst of the whole call.
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RepaintWhileRendering)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Korvane::Admin


