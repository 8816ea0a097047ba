// Minutes streaming into the transcription screen's minutes pane: 3,000 tokens arriving at 50 a
// second. The pane draws at most 30 frames a second and its view rewrites only the blocks that
// changed, in text views of a few blocks each; against it, a view that renders the whole Markdown
// anew for every token (target: a 95th-percentile frame of at most 16 ms, well below the latter).
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Transcription/MinutesPane.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "MinutesPaneBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Minutes as a model writes them, cut into 3,000 tokens of a few characters.
std::vector<QString> minutesTokens()
{
    QString minutes = QStringLiteral("# Notulen teamoverleg\n\n");
    for (int topic = 0; minutes.size() < 3000 * 4; ++topic) {
        minutes += QStringLiteral("## Agendapunt %1\n\n").arg(topic + 1);
        minutes += QStringLiteral("De sectie bespreekt de **toetsweek** en de *practicumtoets* van periode %1. ").arg(topic);
        minutes += QStringLiteral("Iedereen is het eens dat de planning haalbaar is.\n\n");
        minutes += QStringLiteral("- Besluit: de toets valt in week %1\n- Actie: Piet maakt de beoordelingslijst\n\n").arg(topic + 40);
    }
    std::vector<QString> tokens;
    for (qsizetype at = 0; at < minutes.size() && tokens.size() < 3000; at += 4) tokens.push_back(minutes.mid(at, 4));
    return tokens;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

constexpr double tokenMs = 1000.0 / 50;

void report(benchmark::State& state, const std::vector<double>& frames)
{
    state.counters["frames"] = double(frames.size());
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
}

// The pane as the screen drives it: every token goes to the pane, a frame is drawn when the
// stream's clock has passed the next 1/30 s.
// The argument 1 keeps all text in one view, as before the pane split it: the comparison shows what
// laying out only the last blocks saves.
void BM_MinutesPaneCoalesced(benchmark::State& state)
{
    application();
    const auto tokens = minutesTokens();
    std::vector<double> frames;
    for (auto _ : state) {
        Korvane::MinutesPane pane(Korvane::L10n::shared());
        pane.resize(820, 600);
        auto* view = pane.view();
        if (state.range(0) == 1) view->setTextBlocksPerView(0);
        QString text;
        double nextFrame = 0;
        frames.clear();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            text += tokens[i];
            pane.show(text, true, false);
            const double now = double(i) * tokenMs;
            if (now < nextFrame && i + 1 < tokens.size()) continue;
            nextFrame = now + 1000.0 / Korvane::MinutesPane::maximumRepaintsPerSecond;
            QElapsedTimer timer;
            timer.start();
            view->setSource(text);
            benchmark::DoNotOptimize(view->heightForWidth(820));
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report(state, frames);
}
BENCHMARK(BM_MinutesPaneCoalesced)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every token renders the whole Markdown in a fresh view.
void BM_MinutesWholeRenderPerToken(benchmark::State& state)
{
    application();
    const auto tokens = minutesTokens();
    std::vector<double> frames;
    for (auto _ : state) {
        QString text;
        frames.clear();
        for (const auto& token : tokens) {
            text += token;
            QElapsedTimer timer;
            timer.start();
            Korvane::MarkdownView view;
            view.resize(820, 600);
            view.setSource(text);
            benchmark::DoNotOptimize(view.heightForWidth(820));
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report(state, frames);
}
BENCHMARK(BM_MinutesWholeRenderPerToken)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
