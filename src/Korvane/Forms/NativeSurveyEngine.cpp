// How a survey definition and its answers run through the survey script in the embedded engine.

#include "Korvane/Forms/NativeSurveyEngine.h"

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/ResourceFolder.h"
#include "ScriptEngines/ScriptEngines.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// A function-local static is initialised once even when threads race for it, which matters because
// both the worker thread and callers log.
const DesktopCore::Logger& logger()
{
    static const DesktopCore::Logger log("Korvane", "SurveyEngine");
    return log;
}

// The engine has no globalThis, and timers must never fire: a survey runs within one call.
constexpr const char* timerStubs =
    "var globalThis = this;"
    "globalThis.setTimeout = function() { return 0; }; globalThis.clearTimeout = function() {};"
    "globalThis.setInterval = function() { return 0; }; globalThis.clearInterval = function() {};";

// True for an empty list as well; false when the value is not a list or a single entry is not a
// map.
bool isListOfMaps(const AnyValue& value)
{
    const auto* list = value.arrayValue();
    return list && std::all_of(list->begin(), list->end(), [](const AnyValue& v) { return v.mapValue() != nullptr; });
}

JSONValue textList(const std::vector<std::string>& texts)
{
    JSONValue::Array list;
    list.reserve(texts.size());
    for (const auto& text : texts)
        list.emplace_back(text);
    return JSONValue(std::move(list));
}

// The definition's survey and outside fields as the request and the result carry them.
AnyValue::Map definitionParts(const AnyValue::Map& definition)
{
    // Both keys are set whatever the definition holds, so requestJSON can index them directly. A
    // value of the wrong shape is replaced as a whole: a surveyJson that is text becomes an empty
    // map, and one entry in fields that is not a map turns the entire list into an empty one.
    AnyValue::Map parts;
    auto survey = definition.find("surveyJson");
    parts["surveyJson"] = survey != definition.end() && survey->second.mapValue() ? survey->second : AnyValue(AnyValue::Map{});
    auto fields = definition.find("fields");
    parts["fields"] = fields != definition.end() && isListOfMaps(fields->second) ? fields->second : AnyValue(AnyValue::Array{});
    return parts;
}

// Three outcomes: true, false, or no answer for a missing value and anything else. So 1 gives true
// and 0 gives false, while 2 or the text "true" gives nullopt, and the caller decides what that
// means.
std::optional<bool> flag(const JSONValue* value)
{
    if (!value)
        return std::nullopt;
    if (auto boolean = value->boolValue())
        return boolean;
    // Numbers 1 and 0 stand for Booleans, as the script's JSON may spell them.
    if (auto number = value->doubleValue(); number && (*number == 1 || *number == 0))
        return *number == 1;
    return std::nullopt;
}

} // namespace

// A file failure takes precedence and uses its own error info; the description counts only when
// there is none.
ErrorInfo errorInfo(const SurveyEngineError& error)
{
    if (error.failure) return errorInfo(*error.failure);
    return ErrorInfo{"Korvane.SurveyEngine", 0, error.description};
}

// Owns one thread that runs posted jobs in order and is the only one to create, use or drop the
// engine. Other threads have two ways in: post, which queues a job, and interrupt, which stops the
// running script. Two mutexes keep these apart: one guards the queue, the other the engine
// pointer, so an interrupt never waits for the queue.
struct NativeSurveyEngine::Worker {
    using Outcome = std::expected<std::string, SurveyEngineError>;

    explicit Worker(std::string script) : source(std::move(script))
    {
        // Started in the body rather than the initialiser list, because run uses the mutexes,
        // queue and flag declared after the thread member, and these must exist first.
        thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex, so the worker cannot test its wait condition, miss the change
            // and then sleep through the notification.
            stopping = true;
        }
        // Cuts a running script short, so the join below does not have to wait for it to finish by
        // itself.
        interrupt();
        wake.notify_all();
        thread.join();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // From any thread: stops what the engine runs now (setInterrupted is thread-safe).
    void interrupt()
    {
        // The lock keeps the worker from destroying the engine between the null test and the call.
        // With no engine loaded, this does nothing.
        std::lock_guard lock(engineMutex);
        if (engine)
            engine->setInterrupted(true);
    }

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Leaves only when the queue is empty, even when stopping: jobs already posted
                // still run, so the promises they hold are fulfilled.
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Run without the queue's lock, so others can post while a script is busy.
            job();
        }
        // The engine is destroyed here, on the thread that made it, before the destructor's join
        // returns.
        drop();
    }

    void drop()
    {
        std::lock_guard lock(engineMutex);
        engine.reset();
    }

    // On the worker thread.
    std::expected<void, SurveyEngineError> ensureLoaded()
    {
        {
            std::lock_guard lock(engineMutex);
            // An engine is reused until it has been interrupted. This also catches an interrupt
            // that arrived just after a script had finished: the flag is still set, and the next
            // call starts with a new engine.
            if (engine && !engine->isInterrupted())
                return {};
            engine.reset();
            auto made = ScriptEngines::makeEngine();
            if (!made) {
                logger().error("no script engine for the survey runtime: {}", made.error());
                return std::unexpected(FileFailure::unavailable);
            }
            // The lock covers only the replacement of the pointer. The script below runs without
            // it, since interrupt needs the same mutex and would otherwise block until the script
            // was done. The worker may read the pointer unlocked because no other thread changes
            // it.
            engine = std::move(*made);
        }
        // Comes before the runtime, so the stubs are in place while its top-level code runs.
        engine->evaluate(QString::fromLatin1(timerStubs));
        const auto loaded = engine->evaluate(QString::fromStdString(source), QStringLiteral("NativeSurveyRuntime.js"));
        // A script that runs without an exception still counts as failed unless it leaves a global
        // NativeSurvey object, on which the later calls depend.
        const bool failed = loaded->isError() || engine->hasError() || engine->isInterrupted() ||
                            !engine->globalObject()->property(QStringLiteral("NativeSurvey"))->isObject();
        if (failed) {
            // Only the kind of error: messages may quote the answers.
            logger().error("the survey runtime did not load: {}", loaded->property(QStringLiteral("name"))->toString().toStdString());
            // A half-loaded engine must not stay, or the next call would take it for a ready one.
            drop();
            return std::unexpected(FileFailure::unavailable);
        }
        return {};
    }

    // On the worker thread, after a failed call: an exception is cleared and the script keeps its
    // state; an interrupted run may have stopped anywhere, so that engine is dropped and the next
    // call loads the script afresh.
    void settle()
    {
        if (engine->isInterrupted()) {
            drop();
            return;
        }
        if (engine->hasError()) engine->catchError();
    }

    // On the worker thread: the runtime's optional "prepare" builds the request's model.
    std::expected<void, SurveyEngineError> prepareScript(const std::string& request)
    {
        // Clears an exception left from before, so the hasError test after the call speaks of this
        // call alone.
        if (engine->hasError()) engine->catchError();
        const auto survey = engine->globalObject()->property(QStringLiteral("NativeSurvey"));
        const auto method = survey->property(QStringLiteral("prepare"));
        // A runtime without "prepare" is accepted: this step then succeeds without doing anything.
        if (!method->isCallable())
            return {};
        const auto result = method->callWithInstance(*survey, {QString::fromStdString(request)});
        if (result->isError() || engine->hasError() || engine->isInterrupted()) {
            logger().notice("the survey runtime could not prepare: {}", result->property(QStringLiteral("name"))->toString().toStdString());
            settle();
            return std::unexpected(FileFailure::unavailable);
        }
        return {};
    }

    // On the worker thread; any exception or interrupt leaves no engine behind.
    Outcome callScript(const std::string& request)
    {
        // Runs after ensureLoaded and prepareScript in the same job, so the engine exists here and
        // has no pending exception.
        const auto survey = engine->globalObject()->property(QStringLiteral("NativeSurvey"));
        const auto method = survey->property(QStringLiteral("evaluate"));
        const auto result = method->callWithInstance(*survey, {QString::fromStdString(request)});
        if (result->isError() || engine->hasError() || engine->isInterrupted() || !method->isCallable()) {
            logger().notice("the survey runtime failed: {}", result->property(QStringLiteral("name"))->toString().toStdString());
            // After a plain exception the loaded engine remains for the next call; after an
            // interrupt it is gone, so nothing below may touch it.
            settle();
            return std::unexpected(FileFailure::unavailable);
        }
        const QString text = result->toString();
        // Checked first in UTF-16 units, which spares converting a huge answer, then again in
        // bytes, as UTF-8 can be longer: "é" is one unit but two bytes. An answer over the limit
        // is refused, yet the engine is kept, because the script itself did not fail.
        if (static_cast<std::size_t>(text.size()) > answerLimit) {
            logger().notice("the survey runtime answered {} characters", text.size());
            return std::unexpected(FileFailure::unavailable);
        }
        std::string answer = text.toStdString();
        if (answer.size() > answerLimit)
            return std::unexpected(FileFailure::unavailable);
        return answer;
    }

    // Kept for the worker's whole life, since every reload after a dropped engine evaluates it
    // again.
    std::string source;
    std::thread thread;
    // Guards jobs and stopping.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Guards the engine pointer, not the use of the engine.
    std::mutex engineMutex;
    // Null until the first load and again after each drop.
    std::unique_ptr<ScriptEngines::Engine> engine;
};

NativeSurveyEngine::NativeSurveyEngine(std::string source) : worker_(std::make_unique<Worker>(std::move(source))) {}

// Defined here, where Worker is a complete type; destroying it stops and joins the thread.
NativeSurveyEngine::~NativeSurveyEngine() = default;

std::optional<std::filesystem::path> NativeSurveyEngine::findScript()
{
    // Passed to exists so that a file system error counts as "not there" instead of throwing.
    std::error_code error;
    if (const auto folder = DesktopCore::ResourceFolder::find()) {
        // The resource folder is tried first; the path set at build time is only a fallback.
        auto path = *folder / "NativeSurveyRuntime.js";
        if (std::filesystem::exists(path, error))
            return path;
    }
#ifdef KORVANE_SURVEY_BUILD_RUNTIME
    if (std::filesystem::path built(KORVANE_SURVEY_BUILD_RUNTIME); std::filesystem::exists(built, error))
        return built;
#endif
    return std::nullopt;
}

std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError>
NativeSurveyEngine::create(std::optional<std::filesystem::path> script)
{
    // A path given by the caller is used as it is, without falling back to the search when it
    // cannot be read.
    if (!script)
        script = findScript();
    if (!script) {
        logger().error("no survey runtime: it is built with Node.js and npm, which this build did not have");
        return std::unexpected(FileFailure::unavailable);
    }
    auto source = DesktopCore::ResourceFolder::readFile(*script);
    if (!source) {
        logger().error("the survey runtime could not be read: {}", source.error().message());
        // A script that is not there is a missing resource; any other read error is passed on.
        std::error_code missing;
        if (!std::filesystem::exists(*script, missing)) return std::unexpected(FileFailure::unavailable);
        return std::unexpected(SurveyEngineError(source.error().message()));
    }
    return fromSource(std::move(*source));
}

// Loads the script right away and waits for it, so a broken runtime is reported here and not at
// the first survey. On failure the engine object is destroyed on return, which also ends its
// thread.
std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError> NativeSurveyEngine::fromSource(std::string source)
{
    std::unique_ptr<NativeSurveyEngine> engine(new NativeSurveyEngine(std::move(source)));
    auto* worker = engine->worker_.get();
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto loaded = std::make_shared<std::promise<std::expected<void, SurveyEngineError>>>();
    auto future = loaded->get_future();
    // The plain pointer stays valid: the worker's destructor joins its thread, which first empties
    // the queue.
    worker->post([worker, loaded] { loaded->set_value(worker->ensureLoaded()); });
    if (future.wait_for(loadBudget) == std::future_status::timeout)
        worker->interrupt();
    // Waits for the job even after a timeout. The interrupted load then reports itself as failed
    // through ensureLoaded.
    if (auto outcome = future.get(); !outcome)
        return std::unexpected(outcome.error());
    return engine;
}

// Blocks the calling thread through three phases on the worker: loading, preparing and answering.
// Each has its own promise and time budget, and a budget starts only when the phase before it has
// ended. A slow reload therefore takes nothing from the time for the answer.
std::expected<std::string, SurveyEngineError> NativeSurveyEngine::call(const std::string& request)
{
    auto* worker = worker_.get();
    auto started = std::make_shared<std::promise<void>>();
    auto prepared = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::promise<Worker::Outcome>>();
    auto startedFuture = started->get_future();
    auto preparedFuture = prepared->get_future();
    auto doneFuture = done->get_future();
    worker->post([worker, started, prepared, done, request] {
        // A reload after an earlier failure is not part of this call's budget, nor is building the
        // survey's model, which takes far longer than answering it.
        auto loaded = worker->ensureLoaded();
        // Signals that loading has ended, not that it succeeded. Each early return below also
        // fulfils the promises still open, since the caller waits on all three in turn without a
        // final limit.
        started->set_value();
        if (!loaded) {
            prepared->set_value();
            done->set_value(std::unexpected(loaded.error()));
            return;
        }
        auto ready = worker->prepareScript(request);
        prepared->set_value();
        if (!ready) {
            done->set_value(std::unexpected(ready.error()));
            return;
        }
        done->set_value(worker->callScript(request));
    });
    if (startedFuture.wait_for(loadBudget) == std::future_status::timeout)
        worker->interrupt();
    // After an interrupt the phase still has to wind down; waiting for that keeps the next budget
    // from starting early.
    startedFuture.wait();
    if (preparedFuture.wait_for(prepareBudget) == std::future_status::timeout)
        worker->interrupt();
    preparedFuture.wait();
    if (doneFuture.wait_for(budget) == std::future_status::timeout) {
        logger().notice("the survey runtime ran past {} ms and was interrupted", budget.count());
        worker->interrupt();
    }
    // After an interrupt during the answer this normally yields the failure from callScript; if
    // the script finished just in time, its answer still counts.
    return doneFuture.get();
}

// Reduces a locale to its lower-case language part: "EN_us" gives "en" and "nl-BE" gives "nl".
// Whatever does not start with two or three ASCII letters up to a separator or the end falls back
// to "nl", such as "", "C" or "e1".
std::string NativeSurveyEngine::languageCode(std::string_view locale)
{
    std::string code;
    for (char c : locale) {
        if (c == '-' || c == '_' || c == '.' || c == '@')
            break;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return "nl";
        code.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return code.size() >= 2 && code.size() <= 3 ? code : "nl";
}

std::string NativeSurveyEngine::defaultLanguage()
{
    // The stored setting goes through the same reduction, so a stored "en-GB" becomes "en".
    auto stored = InterfaceLanguageSetting::stored();
    return languageCode(stored.value_or("nl"));
}

std::expected<std::string, SurveyEngineError>
NativeSurveyEngine::requestJSON(const AnyValue::Map& definition, const AnyValue::Map& answers,
                                const std::vector<std::string>& availableFiles, const std::optional<std::string>& language,
                                const AnyValue::Map& schoolChoices, const std::vector<std::string>& knownSchoolChoiceValues)
{
    auto parts = definitionParts(definition);
    auto mode = definition.find("nativeSurveyMode");
    // Null when the mode is missing or is not text; the request then says "template".
    const std::string* modeText = mode == definition.end() ? nullptr : mode->second.stringValue();
    // A language given by the caller is sent unchanged; only the default has been reduced to a
    // bare code.
    JSONValue::Object request{
        {"surveyJson", JSONValue::fromAny(parts["surveyJson"])},
        {"availableFiles", textList(availableFiles)},
        {"schoolChoices", JSONValue::fromAny(AnyValue(schoolChoices))},
        {"knownSchoolChoiceValues", textList(knownSchoolChoiceValues)},
        {"fields", JSONValue::fromAny(parts["fields"])},
        {"data", JSONValue::fromAny(AnyValue(answers))},
        {"mode", modeText ? JSONValue(*modeText) : JSONValue("template")},
        {"language", JSONValue(language ? *language : defaultLanguage())},
    };
    auto text = JSONValue(std::move(request)).write();
    if (!text)
        return std::unexpected(SurveyEngineError(text.error().message));
    // Measured in bytes of the written JSON, before anything is posted to the worker.
    if (text->size() > requestLimit)
        return std::unexpected(FileFailure::tooLarge);
    return std::move(*text);
}

std::expected<NativeSurveyResult, SurveyEngineError> NativeSurveyEngine::decodeAnswer(std::string_view answer,
                                                                                const AnyValue::Map& definition)
{
    auto parsed = JSONValue::parse(answer);
    if (!parsed)
        return std::unexpected(SurveyEngineError(parsed.error().message));
    // An answer can be valid JSON and still be a list or a number; the lookups by name below need
    // an object.
    if (!parsed->objectValue())
        return std::unexpected(FileFailure::unavailable);
    const JSONValue& object = *parsed;
    // Only an explicit true or 1 passes; a missing flag, false or any other value rejects the
    // whole answer.
    if (flag(object["supported"]) != true)
        return std::unexpected(FileFailure::unavailable);

    NativeSurveyResult result;
    // Taken from the caller's definition, not from the script's answer.
    result.definition = definitionParts(definition);
    if (const auto* prompt = object["prompt"]; prompt && prompt->stringValue())
        result.prompt = *prompt->stringValue();
    if (const auto* names = object["fileNames"]; names && names->arrayValue()) {
        std::vector<std::string> texts;
        for (const auto& name : *names->arrayValue()) {
            if (!name.stringValue()) {
                // One entry that is not text discards all names: a list of "a.pdf" and 3 gives an
                // empty list, not just "a.pdf".
                texts.clear();
                break;
            }
            texts.push_back(*name.stringValue());
        }
        result.fileNames = std::move(texts);
    }
    // Without a readable flag the answers count as not valid.
    result.valid = flag(object["valid"]).value_or(false);
    if (const auto* fields = object["fields"]; fields && fields->arrayValue()) {
        AnyValue list = fields->anyValue();
        // A list holding anything but maps is passed over and leaves the result's fields
        // untouched, whereas one nested too deeply fails the whole answer. The depth is checked
        // before parseList is given the list.
        if (isListOfMaps(list)) {
            if (NativeTemplateField::depthOf(AnyValue(AnyValue::Map{{"fields", list}})) > NativeTemplateField::maximumDepth + 1)
                return std::unexpected(FileFailure::unavailable);
            result.fields = NativeTemplateField::parseList(list);
        }
    }
    if (const auto* data = object["data"]; data && data->objectValue())
        result.values = *data->anyValue().mapValue();
    if (const auto* submission = object["submissionData"]; submission && submission->objectValue())
        result.submission = *submission->anyValue().mapValue();
    return result;
}

std::expected<NativeSurveyResult, SurveyEngineError>
NativeSurveyEngine::evaluate(const AnyValue::Map& definition, const AnyValue::Map& answers,
                             const std::vector<std::string>& availableFiles, const std::optional<std::string>& language,
                             const AnyValue::Map& schoolChoices, const std::vector<std::string>& knownSchoolChoiceValues)
{
    // Builds the request, runs it and decodes the answer, stopping at the first failure and
    // passing its error on. The call in the middle blocks, so this can take as long as a reload,
    // the preparation and the answer together.
    auto request = requestJSON(definition, answers, availableFiles, language, schoolChoices, knownSchoolChoiceValues);
    if (!request)
        return std::unexpected(request.error());
    auto answer = call(*request);
    if (!answer)
        return std::unexpected(answer.error());
    return decodeAnswer(*answer, definition);
}

} // namespace Korvane
