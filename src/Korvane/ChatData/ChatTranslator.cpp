// The chat records' translator of dotted keys with placeholders.

#include "Korvane/ChatData/ChatTranslator.h"

#include "Korvane/Errors/InterfaceLanguage.h"

namespace Korvane {

std::string fillPlaceholders(std::string_view text, const TextParameters& parameters)
{
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const auto open = text.find("{{", position);
        if (open == std::string_view::npos) break;
        const auto close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        auto name = text.substr(open + 2, close - open - 2);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        result.append(text.substr(position, open - position));
        const std::string* value = nullptr;
        for (const auto& [key, given] : parameters)
            if (key == name) value = &given;
        if (value)
            result += *value;
        else
            result.append(text.substr(open, close + 2 - open));
        position = close + 2;
    }
    result.append(text.substr(position));
    return result;
}

ChatTranslator chatTranslator()
{
    return [](std::string_view key, const TextParameters& parameters) {
        return fillPlaceholders(chatText(key), parameters);
    };
}

} // namespace Korvane
