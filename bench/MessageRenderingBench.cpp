// Streaming an answer into the message row, typesetting a formula and copying an answer richly.
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/MarkdownBlock.h"
#include "Korvane/Messages/MarkdownBlockParser.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MathJaxTypesetter.h"
#include "Korvane/Messages/RichCopy.h"
#include "Korvane/Messages/SpiderMonkeyScript.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "MessageRenderingBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// A long answer of mixed blocks: paragraphs, lists, code, tables, quotes and formulas.
QString longAnswer(int lines)
{
    QString text;
    int line = 0;
    while (line < lines) {
        text += QStringLiteral("## Section %1\n").arg(line);
        text += QStringLiteral("Some **bold** text with `code` and a formula $x_%1^2$ and a [link](https://example.org/%1).\n")
                    .arg(line);
        text += QStringLiteral("The next line of the same paragraph continues here.\n\n");
        text += QStringLiteral("- first item\n- second item with *emphasis*\n  - nested item\n\n");
        text += QStringLiteral("```python\ndef f(x):\n    return x * %1\n```\n\n").arg(line);
        text += QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n");
        text += QStringLiteral("> a quoted remark\n\n");
        line += 17;
    }
    return text;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// 3,000 lines streamed at 50 chunks a second for a minute: 3,000 chunks. Each iteration streams
// the whole answer; the counters report the 95th-percentile and worst frame (parse, view update
// and layout at 720 points).
void streamAnswer(benchmark::State& state, bool incremental)
{
    application();
    const QString answer = longAnswer(3000);
    const int chunks = 3000;
    std::vector<double> frames;
    // Formulas stay LaTeX here: typesetting runs on workers and is measured on its own below.
    Korvane::FormulaImages noTypesetting;
    // The fonts and styles a process loads once, with its first message view, outside the measure.
    {
        Korvane::MarkdownView warm(nullptr, &noTypesetting);
        warm.setSource(answer.left(2000));
        benchmark::DoNotOptimize(warm.heightForWidth(720));
        QCoreApplication::sendPostedEvents();
    }
    for (auto _ : state) {
        Korvane::MarkdownView view(nullptr, &noTypesetting);
        view.resize(720, 100);
        frames.clear();
        for (int i = 1; i <= chunks; ++i) {
            const QString prefix = answer.left(answer.size() * i / chunks);
            QElapsedTimer timer;
            timer.start();
            if (incremental) {
                view.setSource(prefix);
            } else {
                // A full parse of the whole text each chunk, as a view without the incremental parser would.
                benchmark::DoNotOptimize(Korvane::MarkdownBlock::parse(prefix));
                view.setSource(prefix);
            }
            benchmark::DoNotOptimize(view.heightForWidth(720));
            // The layout requests and deferred deletions the update posted, as the event loop
            // handles them before the next frame.
            QCoreApplication::sendPostedEvents();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["p95_ms"] = percentile(frames, 0.95);
    const auto worst = std::max_element(frames.begin(), frames.end());
    state.counters["max_ms"] = *worst;
    state.counters["worst_frame"] = double(worst - frames.begin());
    state.counters["frames_over_16ms"] = double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16; }));
}

void BM_StreamAnswerIncremental(benchmark::State& state) { streamAnswer(state, true); }
BENCHMARK(BM_StreamAnswerIncremental)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamAnswerFullParse(benchmark::State& state) { streamAnswer(state, false); }
BENCHMARK(BM_StreamAnswerFullParse)->Unit(benchmark::kMillisecond)->Iterations(1);

// Block parsing alone: incremental against full, per chunk.
void BM_ParseChunksIncremental(benchmark::State& state)
{
    const QString answer = longAnswer(3000);
    for (auto _ : state) {
        Korvane::MarkdownBlockParser parser;
        for (int i = 1; i <= 3000; ++i)
            benchmark::DoNotOptimize(parser.update(answer.left(answer.size() * i / 3000)));
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_ParseChunksIncremental)->Unit(benchmark::kMillisecond);

void BM_ParseChunksFull(benchmark::State& state)
{
    const QString answer = longAnswer(3000);
    for (auto _ : state)
        for (int i = 1; i <= 3000; ++i)
            benchmark::DoNotOptimize(Korvane::MarkdownBlock::parse(answer.left(answer.size() * i / 3000)));
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_ParseChunksFull)->Unit(benchmark::kMillisecond);

// A typesetter that draws a box, to measure the path around typesetting (queue, cache, image
// placement); the typesetting engine's own cost is measured by its own benchmark once it lands.
class BoxTypesetter : public Korvane::FormulaTypesetter {
public:
    std::expected<QImage, QString> typeset(const Korvane::FormulaRequest& request) const override
    {
        QImage image(int(request.latex.size() * 7 + 4), 20, QImage::Format_ARGB32);
        image.fill(Qt::black);
        return image;
    }
};

void BM_FormulaCold(benchmark::State& state)
{
    application();
    int n = 0;
    for (auto _ : state) {
        Korvane::FormulaImages images;
        images.setTypesetter(std::make_shared<BoxTypesetter>());
        const QString latex = QStringLiteral("\\frac{a_%1}{b}").arg(n++);
        benchmark::DoNotOptimize(images.formulaImage(latex, false, false));
        images.waitForPending();
        benchmark::DoNotOptimize(images.formulaImage(latex, false, false));
    }
}
BENCHMARK(BM_FormulaCold)->Unit(benchmark::kMicrosecond);

void BM_FormulaCached(benchmark::State& state)
{
    application();
    Korvane::FormulaImages images;
    images.setTypesetter(std::make_shared<BoxTypesetter>());
    (void)images.formulaImage(QStringLiteral("\\frac{a}{b}"), false, false);
    images.waitForPending();
    for (auto _ : state)
        benchmark::DoNotOptimize(images.formulaImage(QStringLiteral("\\frac{a}{b}"), false, false));
}
BENCHMARK(BM_FormulaCached)->Unit(benchmark::kMicrosecond);

// Loading MathJax and its first formula: QJSEngine loads the bundle for each worker thread,
// SpiderMonkey once for the process (a fresh global each iteration here, as on start).
void BM_MathJaxLoadAndFirstFormula(benchmark::State& state)
{
    application();
    const auto bundle = Korvane::MathJaxTypesetter::findBundle();
    if (!bundle) {
        state.SkipWithError("no MathJax bundle");
        return;
    }
    QFile modern(Korvane::MathJaxTypesetter::modernBundle(*bundle));
    const QByteArray modernSource = modern.open(QIODevice::ReadOnly) ? modern.readAll() : QByteArray();
    int n = 0;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        if (!modernSource.isEmpty()) {
            QElapsedTimer timer;
            timer.start();
            auto script = Korvane::SpiderMonkeyScript::load(modernSource, modern.fileName());
            if (script)
                benchmark::DoNotOptimize((*script)->call("korvaneTypeset", QStringLiteral("x_%1").arg(n++), false));
            ours += timer.nsecsElapsed() / 1e6;
        }
        // A fresh thread gets a fresh engine.
        QElapsedTimer timer;
        timer.start();
        std::thread worker([&] {
            const Korvane::MathJaxTypesetter typesetter(*bundle, Korvane::MathJaxTypesetter::Engine::qjsEngine);
            benchmark::DoNotOptimize(typesetter.typeset({QStringLiteral("x_%1").arg(n++), false, false, 14}));
        });
        worker.join();
        theirs += timer.nsecsElapsed() / 1e6;
    }
    state.counters["spidermonkey_ms"] = ours / double(state.iterations());
    state.counters["qjsengine_ms"] = theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_MathJaxLoadAndFirstFormula)->Unit(benchmark::kMillisecond)->Iterations(3);

// A formula after the first, in the fastest engine here (the label names it), against QJSEngine
// typesetting the same formulas in the same run.
void BM_MathJaxFormula(benchmark::State& state)
{
    application();
    const auto bundle = Korvane::MathJaxTypesetter::findBundle();
    if (!bundle) {
        state.SkipWithError("no MathJax bundle");
        return;
    }
    const auto formula = [](int n) {
        return QStringLiteral("\\frac{a_{%1}+b}{\\sqrt{x^2+1}} = \\sum_{k=0}^{n} k^2").arg(n);
    };
    const Korvane::MathJaxTypesetter typesetter(*bundle);
    (void)typesetter.typeset({QStringLiteral("x"), false, false, 14});
    state.SetLabel(typesetter.engineName().toStdString());
    int n = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(typesetter.typeset({formula(n++), false, false, 14}));
    const double ours = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / n;
    const Korvane::MathJaxTypesetter reference(*bundle, Korvane::MathJaxTypesetter::Engine::qjsEngine);
    (void)reference.typeset({QStringLiteral("x"), false, false, 14});
    const int referenceCount = std::clamp(n, 5, 40);
    const auto referenceStarted = std::chrono::steady_clock::now();
    for (int i = 0; i < referenceCount; ++i)
        benchmark::DoNotOptimize(reference.typeset({formula(i), false, false, 14}));
    const double theirs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - referenceStarted).count() / referenceCount;
    state.counters["ours_ms"] = ours;
    state.counters["qjsengine_ms"] = theirs;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_MathJaxFormula)->Unit(benchmark::kMillisecond);

void BM_RichCopy200k(benchmark::State& state)
{
    application();
    QString answer = longAnswer(3000);
    while (answer.size() < 200000)
        answer += answer;
    answer.truncate(200000);
    for (auto _ : state) {
        std::unique_ptr<QMimeData> mime(Korvane::richCopyMimeData(answer));
        benchmark::DoNotOptimize(mime.get());
    }
    state.SetBytesProcessed(state.iterations() * answer.size() * 2);
}
BENCHMARK(BM_RichCopy200k)->Unit(benchmark::kMillisecond);

} // namespace
