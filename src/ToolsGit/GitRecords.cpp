// The raw values and JSON forms of the git tools' records.

#include "ToolsGit/GitRecords.h"

#include "DesktopCore/JSONQuoting.h"

namespace ToolsGit {

// Turns records into JSON text. A record becomes a tree of JS values, and jsonText walks that tree
// with write, which appends to one string and calls itself for the elements of lists and objects.
// The state texts come from a single switch that parsing, JSON and the hash share, so changing a
// text here changes it in those places as well.
std::string_view rawValue(FileState state)
{
    switch (state) {
    case FileState::newFile: return "new";
    case FileState::modified: return "modified";
    case FileState::deleted: return "deleted";
    }
    return "modified";
}

std::optional<FileState> fileStateFromRawValue(std::string_view text)
{
    // Compares against rawValue instead of a second table; a new state must be added to this list
    // too, or its text is not recognized.
    for (const auto state : {FileState::newFile, FileState::modified, FileState::deleted})
        if (rawValue(state) == text) return state;
    return std::nullopt;
}

JS JS::strings(const std::vector<std::string>& texts)
{
    Array elements;
    elements.reserve(texts.size());
    for (const auto& text : texts) elements.emplace_back(text);
    return JS(std::move(elements));
}

std::string JS::quoted(std::string_view text)
{
    return DesktopCore::jsonQuotedText(text);
}

void JS::write(std::string& out) const
{
    if (const auto* text = std::get_if<std::string>(&value_)) {
        out += quoted(*text);
    } else if (const auto* number = std::get_if<std::int64_t>(&value_)) {
        out += std::to_string(*number);
    } else if (const auto* flag = std::get_if<bool>(&value_)) {
        out += *flag ? "true" : "false";
    } else if (const auto* elements = std::get_if<std::shared_ptr<const Array>>(&value_)) {
        out.push_back('[');
        for (std::size_t i = 0; i < (*elements)->size(); ++i) {
            if (i > 0) out.push_back(',');
            (**elements)[i].write(out);
        }
        out.push_back(']');
    } else if (const auto* members = std::get_if<std::shared_ptr<const Object>>(&value_)) {
        out.push_back('{');
        // The flag, not the position, decides on the comma, because a leading member without a
        // value is skipped and must leave no stray comma.
        bool first = true;
        for (const auto& [key, value] : **members) {
            if (!value) continue;
            if (!first) out.push_back(',');
            first = false;
            out += quoted(key);
            out.push_back(':');
            value->write(out);
        }
        out.push_back('}');
    }
}

std::string JS::jsonText() const
{
    std::string out;
    write(out);
    return out;
}

JS json(const FileDiff& diff)
{
    // A text file with two lines added and none removed, without a patch, gives
    // {"path":"a.txt","state":"modified","added":2,"removed":0}.
    return JS::object({
        {"path", JS(diff.path)},
        {"state", JS(std::string(rawValue(diff.state)))},
        {"added", JS(diff.added)},
        {"removed", JS(diff.removed)},
        {"binary", diff.binary ? std::optional<JS>(JS(*diff.binary)) : std::nullopt},
        {"patch", diff.patch ? std::optional<JS>(JS(*diff.patch)) : std::nullopt},
    });
}

} // namespace ToolsGit
