// The application's one model type: a catalogue model or a model of the local Ollama server.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class ModelCatalog;

// The one model type of the application: a catalogue model or a model of the local Ollama server.
struct DesktopModel {
    std::string identifier;
    std::string label;
    // The catalogue entry's "bedrijf"; empty when it has none.
    std::string provider;
    bool isLocal = false;
    // The catalogue entry as the script returned it.
    DesktopCore::JSONValue raw;

    // A model of the local server, named as the server names it.
    static DesktopModel local(std::string name);

    // "ollama:<identifier>" for a local model, so a local and a catalogue model never collide.
    std::string id() const;
    bool acceptsImages() const;
    std::optional<std::int64_t> maxInputTokens() const;
    // The catalogue's choices of reasoning effort; none for a local model.
    std::vector<std::string> reasoningOptions(ModelCatalog& catalog) const;

    friend bool operator==(const DesktopModel&, const DesktopModel&) = default;
};

} // namespace Korvane

// Over all five fields, in their order.
template <> struct std::hash<Korvane::DesktopModel> {
    std::size_t operator()(const Korvane::DesktopModel& model) const noexcept;
};
