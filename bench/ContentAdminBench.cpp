// The console's content screens: the save check a quiz of 200 questions with 200 choices each
// runs on every keystroke (target: under 5 ms), a 24-megapixel photo prepared for upload
// (compared with ImageMagick's -resize 1600x1600 on the same file, outside this program), and a
// document template's form evaluated per answer in its preview.

#include "Korvane/Admin/Content/News/UploadImage.h"
#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Forms/NativeSurveyEngine.h"
#include "Korvane/Surveys/SurveySchema.h"

#include "DesktopCore/JSONValue.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

namespace {

using namespace Korvane::Admin;
using Korvane::isValidVideoRecord;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Builds the quiz both quiz benchmarks use. Questions are dealt over the ten page indexes in turn,
// 20 to a page, and each gets 200 choices, so a check that visits every choice meets 40,000 of
// them.
QuizDocument largeQuiz()
{
    QuizEdits edits(emptyQuiz());
    for (int page = 0; page < 10; ++page) edits.addPage();
    for (int question = 0; question < 200; ++question) {
        edits.addQuestion("radiogroup", question % 10, "Vraag " + std::to_string(question), "Keuze");
        // The second index relies on each page's questions being stored in the order they were
        // added: question 37 goes to page 7 after 7, 17 and 27, so it sits at 37 / 10 = 3. The map
        // is a copy, so the new choices reach the quiz only through setQuestion.
        auto map = edits.question(question % 10, question / 10);
        AnyValue::Array choices;
        for (int choice = 0; choice < 200; ++choice)
            choices.emplace_back(Map{{"value", AnyValue("c" + std::to_string(choice))}, {"text", AnyValue("Keuze " + std::to_string(choice))}});
        map["choices"] = AnyValue(std::move(choices));
        edits.setQuestion(question % 10, question / 10, std::move(map));
    }
    return edits.document();
}

void QuizSaveCheckPerKeystroke(benchmark::State& state)
{
    const auto quiz = largeQuiz();
    // The record and its copy of the quiz are made before the loop, so the timing covers the check
    // alone.
    Map values{{"titel", AnyValue("Video")}, {"visibility", AnyValue("public")}, {"_nativeStatus", AnyValue("publish")},
               {"order", AnyValue(1)}, {"heeftVerwerking", AnyValue(true)}, {"verwerking", AnyValue(quiz)}};
    for (auto _ : state) benchmark::DoNotOptimize(isValidVideoRecord(values, true));
    // A fixed label that has to follow the question count in largeQuiz().
    state.counters["questions"] = 200;
}
BENCHMARK(QuizSaveCheckPerKeystroke)->Unit(benchmark::kMillisecond);

// Gives the same quiz straight to the schema check, without the record around it, for comparison
// with the save check.
void QuizSurveyCheckAlone(benchmark::State& state)
{
    const auto quiz = largeQuiz();
    for (auto _ : state) benchmark::DoNotOptimize(Korvane::isValidSurveySchema(quiz));
}
BENCHMARK(QuizSurveyCheckAlone)->Unit(benchmark::kMillisecond);

// The pattern is computed from the coordinates, so equal sizes give the same picture on each call.
// Pixel (40, 100) gets red 280 & 255 = 24, green 300 & 255 = 44 and blue 76 * 5 = 380 & 255 = 124.
QByteArray photoJPEG(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // The cast fits because Format_RGB32 keeps each pixel in 32 bits, the size of a QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = qRgb((x * 7) & 0xff, (y * 3) & 0xff, ((x ^ y) * 5) & 0xff);
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

void PreparedUploadImage24Megapixels(benchmark::State& state)
{
    // Static, so repeated runs of this benchmark share one encoded photo, made outside the timed
    // loop.
    static const auto jpeg = photoJPEG(6000, 4000);
    if (jpeg.size() > uploadImageInputLimit) {
        state.SkipWithError("the test photo exceeds the input limit");
        return;
    }
    for (auto _ : state) {
        auto png = preparedUploadImage(jpeg);
        if (!png) state.SkipWithError("refused");
        benchmark::DoNotOptimize(png);
    }
    state.counters["inputMB"] = static_cast<double>(jpeg.size()) / 1e6;
}
// A fixed five rounds replace the library's own search for an iteration count, which keeps a slow
// benchmark short.
BENCHMARK(PreparedUploadImage24Megapixels)->Unit(benchmark::kMillisecond)->Iterations(5);

// The template form preview evaluates once per changed answer on the main thread (target: under
// 30 ms an answer): the seeded letter's four fields, one answer changed each time.
void TemplateFormEvaluationPerAnswer(benchmark::State& state)
{
    auto engine = Korvane::NativeSurveyEngine::create();
    if (!engine) {
        state.SkipWithError("the survey runtime was not built");
        return;
    }
    // The literal has to stay valid JSON with an object at the top, since the parse result and
    // mapValue() are dereferenced as they come.
    const auto entry = DesktopCore::JSONValue::parse(R"({"name":"Brief aan ouders","fields":[
        {"name":"datum","title":"Datum","type":"date","required":true},{"name":"naam_ouder","title":"Naam ouder","type":"text","required":true},
        {"name":"onderwerp","title":"Onderwerp","type":"dropdown","choices":["Uitnodiging gesprek","Afwezigheid","Schoolreis"]},
        {"name":"toelichting","title":"Toelichting","type":"comment"}],
        "surveyJson":{"pages":[{"name":"template","elements":[
        {"name":"datum","title":"Datum","isRequired":true,"type":"text","inputType":"date"},
        {"name":"naam_ouder","title":"Naam ouder","isRequired":true,"type":"text"},
        {"name":"onderwerp","title":"Onderwerp","type":"dropdown","choices":["Uitnodiging gesprek","Afwezigheid","Schoolreis"]},
        {"name":"toelichting","title":"Toelichting","type":"comment","rows":5}]}]}})")->anyValue();
    // The evaluation without answers ahead of the loop keeps any first-use cost of this form out
    // of the timings.
    const auto& definition = *entry.mapValue();
    (void)(*engine)->evaluate(definition, {}, {}, "nl", {}, {});
    int round = 0;
    for (auto _ : state) {
        // The rising number makes each round's answers differ from the last ("Ouder 1", "Ouder
        // 2"), so a result kept for equal answers could not be reused.
        Map answers{{"naam_ouder", AnyValue("Ouder " + std::to_string(++round))}, {"datum", AnyValue("2026-12-01")}};
        benchmark::DoNotOptimize((*engine)->evaluate(definition, answers, {}, "nl", {}, {}));
    }
}
BENCHMARK(TemplateFormEvaluationPerAnswer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin while it is
    // constructed; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The photo the image benchmark prepares, for the ImageMagick comparison.
    if (const auto path = qEnvironmentVariable("CONTENT_BENCH_PHOTO"); !path.isEmpty()) {
        QFile file(path);
        // Uses the benchmark's own dimensions, so both programs work on the same picture. The
        // benchmarks run afterwards whether or not the file could be opened.
        if (file.open(QIODevice::WriteOnly)) file.write(photoJPEG(6000, 4000));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
