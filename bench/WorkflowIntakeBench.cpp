// The intake form of an automation workflow as a person fills it in: a 100-question form typed at
// 10 keystrokes a second, ten keystrokes an answer and a pause before the next question, on an
// injected clock so the evaluation runs 0.15 s after the last keystroke as in the window. Each
// sample is one keystroke's work on the main thread up to the next keystroke, so the pauses'
// evaluations are among them (target: 95th percentile at most 50 ms). The same evaluations through
// survey-core in one Node process are the reference (target: at most 3 times its 95th percentile).

#include "Korvane/Forms/NativeSurveyEngine.h"
#include "Korvane/WorkflowRuns/N8nIntakeModel.h"

#include "DesktopCore/JSONValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using namespace std::chrono_literals;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

double percentile95(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// 100 questions of the kinds an intake form holds: required texts, dropdowns shown by a condition
// on the text before them, checkboxes and long answers.
Map form()
{
    AnyValue::Array elements;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "vraag" + std::to_string(i + 1);
        Map element{{"name", AnyValue(name)}, {"title", AnyValue("Vraag " + std::to_string(i + 1))}};
        switch (i % 4) {
        case 0:
            element["type"] = AnyValue("text");
            element["isRequired"] = AnyValue(true);
            break;
        case 1:
            element["type"] = AnyValue("dropdown");
            element["choices"] = AnyValue::array({AnyValue("havo"), AnyValue("vwo"), AnyValue("vmbo")});
            element["visibleIf"] = AnyValue("{vraag" + std::to_string(i) + "} notempty");
            break;
        case 2:
            element["type"] = AnyValue("checkbox");
            element["choices"] = AnyValue::array({AnyValue("a"), AnyValue("b"), AnyValue("c")});
            break;
        default:
            element["type"] = AnyValue("comment");
        }
        elements.push_back(AnyValue(std::move(element)));
    }
    return {{"title", AnyValue("Intake")}, {"elements", AnyValue(std::move(elements))}};
}

constexpr int answersTyped = 25;
constexpr int keystrokesPerAnswer = 10;

// The question typed into at `keystroke` and its answer so far.
std::pair<std::string, std::string> typed(int keystroke)
{
    static const std::string words = "Het verslag gaat over de slinger en de tijd van een slingering.";
    const int answer = keystroke / keystrokesPerAnswer % answersTyped;
    const auto length = static_cast<std::size_t>(keystroke % keystrokesPerAnswer + 1);
    return {"vraag" + std::to_string(4 * answer + (answer % 2 ? 4 : 1)), words.substr(static_cast<std::size_t>(answer), length)};
}

// A keystroke every 100 ms; after an answer's last one, 400 ms before the next question.
std::chrono::milliseconds gapAfter(int keystroke)
{
    return keystroke % keystrokesPerAnswer == keystrokesPerAnswer - 1 ? 400ms : 100ms;
}

struct Clock {
    struct Pending {
        std::chrono::milliseconds due;
        std::function<void()> task;
        bool cancelled = false;
    };
    std::chrono::milliseconds now{0};
    std::vector<std::shared_ptr<Pending>> timers;

    N8nIntakeModel::Schedule schedule()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> task) -> std::function<void()> {
            auto pending = std::make_shared<Pending>(Pending{now + delay, std::move(task)});
            timers.push_back(pending);
            return [pending] { pending->cancelled = true; };
        };
    }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (bool ran = true; ran;) {
            ran = false;
            for (auto& pending : std::vector(timers))
                if (!pending->cancelled && pending->due <= now) {
                    pending->cancelled = true;
                    pending->task();
                    ran = true;
                }
        }
        std::erase_if(timers, [](const auto& pending) { return pending->cancelled; });
    }
};

// survey-core evaluating the requests the engine sends for the same keystrokes' evaluations, in
// one Node process whose start is not counted: the 95th percentile in milliseconds, or none.
std::optional<double> surveyCoreP95(const std::vector<std::string>& requests)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const auto script = NativeSurveyEngine::findScript();
    if (node.isEmpty() || !script) return std::nullopt;
    QTemporaryDir folder;
    const auto file = folder.filePath(QStringLiteral("requests.txt")).toStdString();
    {
        std::ofstream out(file);
        for (const auto& request : requests) out << request << '\n';
    }
    static constexpr auto program = R"(
const vm = require("vm"), fs = require("fs");
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[1], "utf8"), context);
const requests = fs.readFileSync(process.argv[2], "utf8").split("\n").filter((line) => line !== "");
context.NativeSurvey.evaluate(requests[0]);
const times = [];
for (let round = 0; round < 3; round++)
  for (const request of requests) {
    const t = process.hrtime.bigint();
    const answer = JSON.parse(context.NativeSurvey.evaluate(request));
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (!answer.supported) { process.stdout.write("unsupported"); process.exit(1); }
  }
times.sort((a, b) => a - b);
process.stdout.write(String(times[Math.min(times.length - 1, Math.floor(times.length * 0.95))]));
)";
    QProcess run;
    run.start(node, {QStringLiteral("-e"), QString::fromLatin1(program), QString::fromStdString(script->string()), QString::fromStdString(file)});
    if (!run.waitForFinished(300000) || run.exitCode() != 0) return std::nullopt;
    bool ok = false;
    const double p95 = run.readAllStandardOutput().toDouble(&ok);
    return ok ? std::optional(p95) : std::nullopt;
}

void BM_IntakeKeystrokesAtTenASecond(benchmark::State& state)
{
    application();
    Clock clock;
    std::function<void(N8nRunModel::Reply)> described;
    N8nIntakeModel::Environment environment;
    environment.workflowId = "wf-intake";
    environment.tenant = "demoschool";
    environment.uid = "ann";
    environment.currentUid = [] { return std::optional<std::string>("ann"); };
    environment.language = "nl";
    environment.call = [&](std::string, Map, std::optional<double>, std::function<void(N8nRunModel::Reply)> done) { described = std::move(done); };
    environment.schedule = clock.schedule();
    std::vector<std::string> requests;
    N8nIntakeModel model(std::move(environment), nullptr);
    model.load();
    if (!described) {
        state.SkipWithError("no describe call");
        return;
    }
    described(AnyValue(Map{{"revision", AnyValue("1")}, {"surveyJson", AnyValue(form())}}));
    if (!model.survey()) {
        state.SkipWithError("no survey runtime");
        return;
    }
    Map values = model.values();
    std::vector<double> samples;
    int keystroke = 0;
    for (auto _ : state) {
        const auto [question, text] = typed(keystroke);
        values[question] = AnyValue(text);
        QElapsedTimer timer;
        timer.start();
        model.setValues(values);
        clock.advance(gapAfter(keystroke));
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!model.survey() || model.error()) state.SkipWithError("evaluation failed");
        // A pause: the evaluation ran; its request is the reference's too.
        if (gapAfter(keystroke) > N8nIntakeModel::evaluationDelay) {
            const Map definition{{"id", AnyValue("wf-intake")}, {"surveyJson", AnyValue(form())},
                                 {"fields", AnyValue(AnyValue::Array{})}, {"nativeSurveyMode", AnyValue("n8n")}};
            if (auto request = NativeSurveyEngine::requestJSON(definition, values, {}, "nl", {}, {})) requests.push_back(std::move(*request));
        }
        values = model.values();
        ++keystroke;
    }
    const double p95 = percentile95(samples);
    state.counters["p95_ms"] = p95;
    state.counters["evaluations"] = static_cast<double>(requests.size());
    if (const auto reference = surveyCoreP95(requests); reference && *reference > 0) {
        state.counters["survey_core_p95_ms"] = *reference;
        state.counters["x_survey_core"] = p95 / *reference;
    }
}
BENCHMARK(BM_IntakeKeystrokesAtTenASecond)->Unit(benchmark::kMillisecond)->Iterations(answersTyped * keystrokesPerAnswer);

} // namespace
