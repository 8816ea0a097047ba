// The survey engine and the typed form's picture import, each beside a reference in the same run:
// a 100-question definition evaluated on the engine's worker (target: 95th percentile at most
// 50 ms) beside survey-core evaluating it under Node, and a 24-megapixel JPEG taken into a form
// beside ImageMagick's `convert -resize 1024x1024`.

#include "Korvane/Forms/ImageImport.h"
#include "Korvane/Forms/NativeSurveyEngine.h"

#include "DesktopCore/JSONValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

// Creates the application on the first call and returns the same one afterwards. argc and argv are
// static because Qt keeps referring to them.
QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    // Has to come before the application is constructed, as Qt chooses its platform there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Takes its own copy, as it sorts. Multiplying before dividing keeps the integer arithmetic exact:
// 60 samples give index 57, the 58th smallest, which is also the index the Node program uses. No
// samples give 0.
double percentile95(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// 100 questions: texts with numeric validators, choices shown by a condition, checkboxes, required ones.
std::string surveyJSON()
{
    std::string elements;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "q" + std::to_string(i);
        std::string element;
        // Four kinds in turn, 25 of each. answers() relies on the same remainders and names, so
        // the two change together.
        switch (i % 4) {
        case 0:
            element = R"({"type":"text","name":")" + name + R"(","inputType":"number","isRequired":true,"validators":[{"type":"numeric","minValue":0,"maxValue":10}]})";
            break;
        case 1:
            // The condition looks at the number question just before it: q5 is shown when q4 is
            // above 3.
            element = R"({"type":"radiogroup","name":")" + name + R"(","choices":[1,2,3,4],"visibleIf":"{q)" + std::to_string(i - 1) + R"(} > 3"})";
            break;
        case 2:
            element = R"({"type":"checkbox","name":")" + name + R"(","choices":["a","b","c"],"isRequired":true})";
            break;
        default:
            element = R"({"type":"comment","name":")" + name + R"("})";
        }
        // A comma goes before each element but the first, since JSON allows none at the end.
        elements += (elements.empty() ? "" : ",") + element;
    }
    return R"({"pages":[{"elements":[)" + elements + "]}]}";
}

// Questions with remainder 1, the conditional choices, stay unanswered. The numbers run from 0 to
// 10, within the validator's limits: q4 holds 4, so q5 is visible, while q0 holds 0 and q1 is not.
AnyValue::Map answers()
{
    AnyValue::Map values;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "q" + std::to_string(i);
        if (i % 4 == 0)
            values[name] = AnyValue(i % 11);
        if (i % 4 == 2)
            values[name] = AnyValue::array({AnyValue("a")});
        if (i % 4 == 3)
            values[name] = AnyValue("Een antwoord van een paar woorden.");
    }
    return values;
}

void BM_SurveyEvaluateOnTheWorker(benchmark::State& state)
{
    application();
    auto engine = NativeSurveyEngine::create();
    if (!engine) {
        state.SkipWithError("no survey runtime");
        return;
    }
    // The survey is parsed once here, outside the timed part.
    const AnyValue::Map definition{{"surveyJson", DesktopCore::JSONValue::parse(surveyJSON())->anyValue()}};
    auto values = answers();
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        // As a person fills the form in: one answer changes between evaluations.
        values["q" + std::to_string(4 * (round % 25))] = AnyValue(round % 11);
        // The line above steps through the 25 number questions with values 0 to 10: round 7 sets
        // q28 to 7, and round 25 returns to q0 with 3. Conditions therefore switch along the way.
        ++round;
        QElapsedTimer timer;
        // Started after the answer has changed, so the sample covers evaluate alone.
        timer.start();
        auto result = (*engine)->evaluate(definition, values, {}, "nl", {}, {});
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!result)
            state.SkipWithError("evaluation failed");
    }
    state.counters["p95_ms"] = percentile95(samples);
}
// Sixty iterations match the sixty evaluations in the Node program, so both percentiles come from
// the same position.
BENCHMARK(BM_SurveyEvaluateOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(60);

// The same definition and answers through survey-core itself, in one Node process (its start is
// not counted): the milliseconds of one evaluation.
void BM_SurveyCoreUnderNode(benchmark::State& state)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const auto script = NativeSurveyEngine::findScript();
    if (node.isEmpty() || !script) {
        state.SkipWithError("no Node.js or no survey runtime");
        return;
    }
    // The same starting answers as above, written into the program as JSON.
    const std::string data = DesktopCore::JSONValue::fromAny(AnyValue(answers())).jsonString();
    // The script is loaded once in a bare context and then evaluated 60 times with the same
    // changing answers as in the benchmark above. Building the request text happens before the
    // clock is read. With -e, process.argv[1] is the first argument after the program, here the
    // script's path.
    const std::string program = R"(
const vm = require("vm"), fs = require("fs");
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[1], "utf8"), context);
const request = JSON.stringify({surveyJson: )" + surveyJSON() + R"(, data: )" + data + R"(, availableFiles: [], schoolChoices: {},
  knownSchoolChoiceValues: [], fields: [], mode: "template", language: "nl"});
const times = [];
const parsed = JSON.parse(request);
for (let i = 0; i < 60; i++) {
  parsed.data["q" + 4 * (i % 25)] = i % 11;
  const text = JSON.stringify(parsed);
  const t = process.hrtime.bigint(); context.NativeSurvey.evaluate(text); times.push(Number(process.hrtime.bigint() - t) / 1e6);
}
times.sort((a, b) => a - b);
process.stdout.write(String(times[Math.floor(times.length * 0.95)]));
)";
    double p95 = 0;
    // One iteration is enough, as the repetition is inside the program.
    for (auto _ : state) {
        QProcess run;
        run.start(node, {QStringLiteral("-e"), QString::fromStdString(program), QString::fromStdString(script->string())});
        run.waitForFinished(120000);
        // The program prints a single number; output that isn't a number reads as 0.
        p95 = run.readAllStandardOutput().toDouble();
    }
    state.counters["p95_ms"] = p95;
}
// The benchmark's own time includes starting Node and loading the script; p95_ms is the figure to
// compare.
BENCHMARK(BM_SurveyCoreUnderNode)->Unit(benchmark::kMillisecond)->Iterations(1);

// The picture is made on the first call and shared by both picture benchmarks, so they read the
// same file. The folder is declared before the path because the file is written into it, and it is
// removed when the program ends.
const QString& photograph()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        // 6000 by 4000 is 24 million pixels; RGB32 stores each as one QRgb, which allows the cast
        // of a scan line below.
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255);
        }
        const auto file = folder.filePath(QStringLiteral("photo.jpg"));
        image.save(file, "JPEG", 85);
        return file;
    }();
    return path;
}

void BM_PictureImport24MP(benchmark::State& state)
{
    application();
    // Fetched before the loop, so that drawing and saving the photo isn't timed.
    const QString photo = photograph();
    for (auto _ : state) {
        auto png = ImageImport::pngOf(photo);
        if (!png)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_PictureImport24MP)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertResize24MP(benchmark::State& state)
{
    application();
    const QString photo = photograph();
    // Prefers the ImageMagick 6 program under its own name, and falls back to the general convert.
    const QString convert = QFile::exists(QStringLiteral("/usr/bin/convert-im6.q16")) ? QStringLiteral("/usr/bin/convert-im6.q16")
                                                                                     : QStringLiteral("/usr/bin/convert");
    QTemporaryDir out;
    for (auto _ : state) {
        // The size is a box that keeps the proportions, so 6000 by 4000 becomes 1024 by 683.
        // execute waits for the process and returns a negative value if it can't start or crashes,
        // which also counts as failure.
        if (QProcess::execute(convert, {photo, QStringLiteral("-resize"), QStringLiteral("1024x1024"), out.filePath(QStringLiteral("out.png"))}) != 0)
            state.SkipWithError("convert failed");
    }
}
BENCHMARK(BM_ConvertResize24MP)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
