// The answer of a local model that cannot use tools to a turn asking for file changes.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// A local model that cannot use tools cannot make or change files: a turn that asks for that is
// answered with the catalogue's text instead of running the model.
namespace PlainModelAnswer {

// The answer that ends the turn without a run; none when the model may run.
std::optional<std::string> refusal(bool supportsTools, std::string_view prompt, std::string_view language);

} // namespace PlainModelAnswer

} // namespace Korvane
