// Marking the changes between two versions of a long answer that was reworded throughout: about
// 6,000 tokens on each side and no word in common, the comparison's worst case, run on the main
// thread each time the body is drawn. Counters: tokens (each side) and peak_MiB, the
// process's peak resident size after the runs.
//   TrackedChangesBench --benchmark_filter=Reworded
#include "Korvane/Messages/TrackedChanges.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <random>
#include <sys/resource.h>

namespace {

// `words` words of prose, a paragraph break after every 60; `first` picks the vocabulary, so that
// texts made with different letters share no word, only the spaces between them.
QString prose(int words, QChar first, unsigned seed)
{
    static const char* const syllables[] = {"ver", "an", "de", "lo", "mi", "ta", "ken", "sor", "bu", "el"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> syllable(0, 9);
    std::uniform_int_distribution<int> length(1, 3);
    QString text;
    for (int word = 0; word < words; ++word) {
        if (word > 0) text += word % 60 == 0 ? QStringLiteral("\n\n") : QStringLiteral(" ");
        text += first;
        for (int part = length(random); part > 0; --part)
            text += QLatin1String(syllables[syllable(random)]);
    }
    return text;
}

void RewordedLongAnswer(benchmark::State& state)
{
    const QString earlier = prose(3000, u'q', 1);
    const QString later = prose(3000, u'z', 2);
    for (auto _ : state) {
        auto runs = Korvane::TrackedChanges::runsOfPlainText(earlier, later);
        benchmark::DoNotOptimize(runs);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["tokens"] = double(Korvane::TrackedChanges::diffTokens(earlier).size());
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(RewordedLongAnswer)->Unit(benchmark::kMillisecond);

} // namespace
