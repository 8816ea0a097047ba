// The models a tenant may use, as the catalogue script answers them, and the script's time limits.

#pragma once

#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ScriptEngines {
class Engine;
class Value;
} // namespace ScriptEngines

namespace Korvane {

// How long the catalogue script may run: once when it loads, and per call.
struct ModelCatalogLimits {
    std::chrono::milliseconds load{2000};
    std::chrono::milliseconds call{500};
};

// The models a tenant may use, answered by the catalogue script "ModelCatalog.js" run in a
// JavaScript engine. The script defines the global object `AIModels` with `configured(config,
// kind, claims, true)` and `reasoningOptions(entry)`. A watchdog interrupts any evaluation that
// runs past its limit, so a faulty script costs a bounded wait and answers nothing. Nothing is kept
// between requests: every list asks the script again. Main thread only.
class ModelCatalog {
public:
    using Limits = ModelCatalogLimits;
    static constexpr std::string_view resourceName = "ModelCatalog.js";

    // A catalogue over this script text; an empty text gives a catalogue without models.
    explicit ModelCatalog(const std::string& script, Limits limits = {});
    ~ModelCatalog();
    ModelCatalog(const ModelCatalog&) = delete;
    ModelCatalog& operator=(const ModelCatalog&) = delete;

    // Made on first use from the resources folder; a missing or unreadable script gives no models.
    static ModelCatalog& shared();

    // Chat models ("llm"), image models ("ttim") and speech models ("ttsm"), in the script's order.
    std::vector<DesktopModel> models(const std::optional<DesktopCore::JSONValue>& configuration,
                                     const DesktopCore::JSONValue& claims);
    std::vector<DesktopModel> imageModels(const std::optional<DesktopCore::JSONValue>& configuration,
                                          const DesktopCore::JSONValue& claims);
    std::vector<DesktopModel> speechModels(const std::optional<DesktopCore::JSONValue>& configuration,
                                           const DesktopCore::JSONValue& claims);

    // The model with this identifier, else the first that lists it among its former identifiers.
    static std::optional<DesktopModel> model(std::string_view identifier, const std::vector<DesktopModel>& models);

    // One method of `AIModels`; none when the script is missing, throws, runs too long or answers
    // undefined or null.
    std::optional<DesktopCore::JSONValue> call(std::string_view method, const DesktopCore::JSONValue::Array& arguments);

    bool hasScript() const { return loaded_; }
    // Evaluations the watchdog ended.
    std::size_t interruptions() const { return interruptions_; }

private:
    std::vector<DesktopModel> list(const std::optional<DesktopCore::JSONValue>& configuration,
                                   const DesktopCore::JSONValue& claims, std::string_view kind);

    Limits limits_;
    std::unique_ptr<ScriptEngines::Engine> engine_;
    // Calls a method of `AIModels` with arguments and answer passed as JSON text.
    std::unique_ptr<ScriptEngines::Value> bridge_;
    bool loaded_ = false;
    std::size_t interruptions_ = 0;
};

} // namespace Korvane
