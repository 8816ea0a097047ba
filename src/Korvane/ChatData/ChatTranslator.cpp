// The chat records' translator of dotted keys with placeholders.

#include "Korvane/ChatData/ChatTranslator.h"

#include "Korvane/Localisation/L10n.h"

namespace Korvane {

ChatTranslator interfaceTranslator()
{
    return [](std::string_view key, const TextParameters& parameters) {
        return L10n::shared().text(key, TranslationParameters(parameters.begin(), parameters.end()));
    };
}

} // namespace Korvane
