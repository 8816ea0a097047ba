// What a catalogue or local model accepts: images, input tokens and reasoning options.

#include "Korvane/Workspace/DesktopModel.h"

#include "Korvane/Workspace/ModelCatalog.h"

#include "DesktopAgent/Support/Hashing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace Korvane {

namespace {

// Null when the entry has no profile or one that is no object. The pointer refers into `raw` and
// lives no longer than it.
const DesktopCore::JSONValue::Object* profileOf(const DesktopCore::JSONValue& raw)
{
    const auto* profile = raw["profile"];
    return profile ? profile->objectValue() : nullptr;
}

} // namespace

DesktopModel DesktopModel::local(std::string name)
{
    DesktopModel model;
    // Copied before the next line moves `name` away.
    model.label = name;
    model.identifier = std::move(name);
    model.provider = "ollama";
    model.isLocal = true;
    return model;
}

std::string DesktopModel::id() const { return isLocal ? "ollama:" + identifier : identifier; }

// Accepts unless something speaks against it: a local model, an "imageInputs" that is explicitly
// false, or the one provider excluded by name in any letter case. A missing or mistyped flag
// refuses nothing.
bool DesktopModel::acceptsImages() const
{
    if (isLocal) return false;
    if (const auto* profile = profileOf(raw)) {
        if (const auto* images = profile->find("imageInputs"); images && images->boolValue() == false) return false;
    }
    auto lowered = provider;
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered != "mistral";
}

std::optional<std::int64_t> DesktopModel::maxInputTokens() const
{
    const auto* profile = profileOf(raw);
    const auto* tokens = profile ? profile->find("maxInputTokens") : nullptr;
    const auto number = tokens ? tokens->doubleValue() : std::nullopt;
    // NaN must be stopped here: it would pass both range comparisons below, and casting it is
    // undefined.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // Fractions are cut towards zero, so 8191.9 counts as 8191.
    const auto truncated = std::trunc(*number);
    // 2^63 itself is out of range; the largest double below it is the last one that fits.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// The catalogue gets the raw entry back and works out the choices. No answer, or one that is no
// list, gives no options; elements that are not text are skipped.
std::vector<std::string> DesktopModel::reasoningOptions(ModelCatalog& catalog) const
{
    if (isLocal) return {};
    std::vector<std::string> options;
    const auto answer = catalog.call("reasoningOptions", {raw});
    const auto* list = answer ? answer->arrayValue() : nullptr;
    if (!list) return options;
    for (const auto& element : *list)
        if (const auto* text = element.stringValue()) options.push_back(*text);
    return options;
}

} // namespace Korvane

std::size_t std::hash<Korvane::DesktopModel>::operator()(const Korvane::DesktopModel& model) const noexcept
{
    return DesktopAgent::Hashing::all(model.identifier, model.label, model.provider, model.isLocal, model.raw);
}
