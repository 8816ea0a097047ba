// A card's picture from a 24-megapixel JPEG: the main thread's frame time (one repaint of a row of
// cards and the events in between) while the picture decodes on a worker, beside decoding it on the
// main thread as a reference. The target is a 95th percentile of at most 16 ms.

#include "Korvane/Widgets/ContentImage.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace Korvane;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// 6000 × 4000 pixels with some detail, so the decoder has real work.
const QString& photograph()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255);
        }
        const auto file = folder.filePath(QStringLiteral("photo.jpg"));
        image.save(file, "JPEG", 85);
        return file;
    }();
    return path;
}

double percentile95(std::vector<double> frames)
{
    if (frames.empty()) return 0;
    std::ranges::sort(frames);
    return frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
}

// Frames of the card row while the worker decodes.
void BM_FramesWhileDecodingOnAWorker(benchmark::State& state)
{
    application();
    const auto path = photograph();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    std::vector<ContentImage*> cards;
    for (int i = 0; i < 4; ++i) {
        cards.push_back(new ContentImage("photo", {}, &row));
        cards.back()->setFixedSize(240, 135);
        layout->addWidget(cards.back());
    }
    layout->addWidget(new QLabel(QStringLiteral("Handleiding"), &row));
    row.resize(1100, 160);
    row.show();
    std::vector<double> frames;
    for (auto _ : state) {
        // A fresh address each round, so each round decodes.
        const auto copy = QDir::temp().filePath(QStringLiteral("korvane-bench-%1.jpg").arg(state.iterations()));
        QFile::remove(copy);
        QFile::copy(path, copy);
        cards[0]->setAddress(QUrl::fromLocalFile(copy));
        QElapsedTimer frame;
        while (cards[0]->loading()) {
            frame.start();
            row.repaint();
            QCoreApplication::processEvents();
            frames.push_back(static_cast<double>(frame.nsecsElapsed()) / 1e6);
        }
        QFile::remove(copy);
    }
    state.counters["p95_frame_ms"] = percentile95(frames);
    state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_FramesWhileDecodingOnAWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: the same picture decoded on the main thread, which is one frame as long as the decode.
void BM_DecodeOnTheMainThread(benchmark::State& state)
{
    application();
    QFile file(photograph());
    file.open(QIODevice::ReadOnly);
    const auto bytes = file.readAll();
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer frame;
        frame.start();
        benchmark::DoNotOptimize(QImage::fromData(bytes));
        frames.push_back(static_cast<double>(frame.nsecsElapsed()) / 1e6);
    }
    state.counters["p95_frame_ms"] = percentile95(frames);
}
BENCHMARK(BM_DecodeOnTheMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
