// The chat records' translator of dotted keys with placeholders.

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

using TextParameters = std::vector<std::pair<std::string, std::string>>;

// The text of a dotted key with each "{{name}}" (blanks inside the braces allowed) replaced by its
// parameter. Passed in where records build display texts, so tests can fix the wording.
using ChatTranslator = std::function<std::string(std::string_view key, const TextParameters& parameters)>;

// The application's catalogues in the current interface language (`L10n::shared`), read at each
// call; the key itself when the catalogue lacks it.
ChatTranslator interfaceTranslator();

} // namespace Korvane
