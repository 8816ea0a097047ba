// The composer's costs: the model catalogue's answers for the picker and the reasoning menu, asked of
// the script each time; the data URI of a 48-megapixel photograph; and the longest the main thread is held while
// the composer takes that photograph (the data URI is made off the main thread).
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Composer/ImageDataURI.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace Korvane;
using DesktopCore::JSONValue;

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "composer-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// An 8000 x 6000 JPEG with detail in it, made once.
const std::filesystem::path& photograph()
{
    static const auto file = [] {
        application();
        const auto path = std::filesystem::temp_directory_path() / "korvane-composer-bench-48mp.jpg";
        QImage image(8000, 6000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 8000, 6000);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(image.rect(), gradient);
        for (int i = 0; i < 400; ++i) painter.drawEllipse(QPoint((i * 7919) % 8000, (i * 104729) % 6000), 150, 90);
        painter.end();
        image.save(QString::fromStdString(path.string()), "JPEG", 90);
        return path;
    }();
    return file;
}

// What the picker and the reasoning menu ask on each paint: the tenant's chat models, then the
// reasoning choices of each.
void BM_CatalogueAnswers(benchmark::State& state)
{
    application();
    auto& catalog = ModelCatalog::shared();
    if (!catalog.hasScript()) return state.SkipWithError("ModelCatalog.js not found: set KORVANE_RESOURCES");
    const auto claims = JSONValue::object({{"previewModels", true}});
    for (auto _ : state) {
        std::size_t options = 0;
        for (const auto& model : catalog.models(std::nullopt, claims)) options += model.reasoningOptions(catalog).size();
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_CatalogueAnswers)->Unit(benchmark::kMicrosecond);

void BM_DataURIOf48MegapixelJPEG(benchmark::State& state)
{
    const auto& file = photograph();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto uri = imageDataURI(file);
        bytes = uri ? uri->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["uriKiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_DataURIOf48MegapixelJPEG)->Unit(benchmark::kMillisecond)->Iterations(5);

// The composer on screen takes the photograph; a 1 ms timer measures the longest gap between two
// turns of the main thread's event loop until the attachment is finished.
void BM_MainThreadHeldWhileAttaching48Megapixels(benchmark::State& state)
{
    const auto& file = photograph();
    double longest = 0;
    for (auto _ : state) {
        ComposerModel::Services services;
        services.text = [](std::string_view key) { return std::string(key); };
        services.imageDataURI = [](const std::filesystem::path& path) { return imageDataURI(path); };
        services.upload = [](const std::filesystem::path& path, const std::function<void(double)>& progress)
            -> std::expected<CloudFileStore::Uploaded, std::string> {
            progress(1);
            return CloudFileStore::Uploaded{"id", path.filename().string(), "uploads/", "image/jpeg", true, std::nullopt};
        };
        ComposerModel model(services);
        ComposerView view(model, {});
        view.resize(640, 200);
        view.show();
        QApplication::processEvents();

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = clock.elapsed();
            gap = std::max(gap, now - last);
            last = now;
        });
        clock.start();
        ticker.start();
        view.addFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        while (model.hasUnfinishedAttachment()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        gap = std::max(gap, clock.elapsed() - last);
        ticker.stop();
        longest = std::max(longest, static_cast<double>(gap));
        if (!model.attachments()[0]->dataURI()) state.SkipWithError("no data URI was made");
    }
    state.counters["longestMainThreadHoldMs"] = longest;
}
BENCHMARK(BM_MainThreadHeldWhileAttaching48Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
