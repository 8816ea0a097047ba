// How the model catalogue script is loaded, run under its time limits and asked for a tenant's models.

#include "Korvane/Workspace/ModelCatalog.h"

#include "Korvane/Localisation/NamedStringTable.h"

#include "DesktopCore/Log.h"
#include "ScriptEngines/ScriptEngines.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace Korvane {

namespace {

using DesktopCore::JSONValue;

constexpr auto bridgeSource = R"JS(
(function (method, argumentsText) {
    if (typeof AIModels !== 'object' || AIModels === null || typeof AIModels[method] !== 'function') return null;
    var result = AIModels[method].apply(AIModels, JSON.parse(argumentsText));
    return (result === undefined || result === null) ? null : JSON.stringify(result);
})
)JS";

// Runs `work` while a second thread waits for it; past `limit` the engine is interrupted, which
// ends the running script with an error. Returns whether the watchdog fired.
template <typename Work> bool watched(ScriptEngines::Engine& engine, std::chrono::milliseconds limit, Work work)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool fired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, limit, [&] { return done; })) {
            fired = true;
            engine.setInterrupted(true);
        }
    });
    work();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    engine.setInterrupted(false);
    return fired;
}

std::string readScript()
{
    const auto folder = NamedStringTable::resourcesFolder();
    if (!folder) return {};
    std::ifstream file(*folder / ModelCatalog::resourceName, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ModelCatalog* sharedCatalog = nullptr;

const DesktopCore::Logger& logger()
{
    static const DesktopCore::Logger log("Korvane", "ModelCatalog");
    return log;
}

const std::string* stringMember(const JSONValue& entry, std::string_view key)
{
    const auto* value = entry[key];
    return value ? value->stringValue() : nullptr;
}

} // namespace

ModelCatalog::ModelCatalog(const std::string& script, Limits limits)
    : limits_(limits)
{
    if (script.empty()) return;
    // Without the script engine the catalogue answers no models, as without its script.
    auto engine = ScriptEngines::makeEngine();
    if (!engine) {
        logger().error("no script engine for the model catalogue: {}", engine.error());
        return;
    }
    engine_ = std::move(*engine);
    bridge_ = engine_->evaluate(QString::fromLatin1(bridgeSource));
    // A script that is not UTF-8 is not run at all, rather than run with its bad bytes replaced.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString source = decoder(QByteArrayView(script.data(), static_cast<qsizetype>(script.size())));
    if (decoder.hasError()) return;
    std::unique_ptr<ScriptEngines::Value> result;
    const auto fired = watched(*engine_, limits_.load, [&] {
        result = engine_->evaluate(source,
                                   QString::fromLatin1(resourceName.data(), static_cast<qsizetype>(resourceName.size())));
    });
    if (fired) ++interruptions_;
    // A script that throws after defining its object keeps what it defined; only a load the watchdog
    // ended is no catalogue, for the engine may hold it half-run.
    loaded_ = !fired;
}

ModelCatalog::~ModelCatalog() = default;

ModelCatalog& ModelCatalog::shared()
{
    // Its engine must not outlive the application object, so it goes as that object is destroyed (a
    // catalog kept to the process's end left the engine's memory to the leak checker).
    if (!sharedCatalog) {
        sharedCatalog = new ModelCatalog(readScript());
        qAddPostRoutine([] { delete std::exchange(sharedCatalog, nullptr); });
    }
    return *sharedCatalog;
}

std::optional<JSONValue> ModelCatalog::call(std::string_view method, const JSONValue::Array& arguments)
{
    if (!loaded_) return std::nullopt;
    const auto argumentsText = JSONValue(arguments).jsonString();
    std::unique_ptr<ScriptEngines::Value> result;
    const auto fired = watched(*engine_, limits_.call, [&] {
        result = bridge_->call({QString::fromUtf8(method.data(), static_cast<qsizetype>(method.size())),
                                QString::fromStdString(argumentsText)});
    });
    if (fired) ++interruptions_;
    if (fired || result->isError() || !result->isString()) return std::nullopt;
    auto parsed = JSONValue::parse(result->toString().toStdString());
    if (!parsed || parsed->isNull()) return std::nullopt;
    return std::move(*parsed);
}

std::vector<DesktopModel> ModelCatalog::list(const std::optional<JSONValue>& configuration, const JSONValue& claims,
                                             std::string_view kind)
{
    std::vector<DesktopModel> models;
    const auto answer = call("configured", {configuration.value_or(JSONValue()), JSONValue(kind), claims, JSONValue(true)});
    const auto* entries = answer ? answer->arrayValue() : nullptr;
    if (!entries) return models;
    for (const auto& entry : *entries) {
        const auto* identifier = stringMember(entry, "identifier");
        if (!identifier) continue;
        DesktopModel model;
        model.identifier = *identifier;
        if (const auto* title = stringMember(entry, "titel")) model.label = *title;
        else if (const auto* label = kind == "llm" ? stringMember(entry, "label") : nullptr) model.label = *label;
        else model.label = *identifier;
        if (const auto* company = stringMember(entry, "bedrijf")) model.provider = *company;
        model.raw = entry;
        models.push_back(std::move(model));
    }
    return models;
}

std::vector<DesktopModel> ModelCatalog::models(const std::optional<JSONValue>& configuration, const JSONValue& claims)
{
    return list(configuration, claims, "llm");
}

std::vector<DesktopModel> ModelCatalog::imageModels(const std::optional<JSONValue>& configuration, const JSONValue& claims)
{
    return list(configuration, claims, "ttim");
}

std::vector<DesktopModel> ModelCatalog::speechModels(const std::optional<JSONValue>& configuration, const JSONValue& claims)
{
    return list(configuration, claims, "ttsm");
}

std::optional<DesktopModel> ModelCatalog::model(std::string_view identifier, const std::vector<DesktopModel>& models)
{
    for (const auto& model : models)
        if (model.identifier == identifier) return model;
    for (const auto& model : models) {
        const auto* profile = model.raw["profile"];
        const auto* legacy = profile ? (*profile)["legacyIdentifiers"] : nullptr;
        const auto* names = legacy ? legacy->arrayValue() : nullptr;
        if (!names) continue;
        for (const auto& name : *names)
            if (const auto* text = name.stringValue(); text && *text == identifier) return model;
    }
    return std::nullopt;
}

} // namespace Korvane
