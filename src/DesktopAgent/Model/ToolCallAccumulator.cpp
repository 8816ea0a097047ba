// How streamed tool-call fragments are merged into calls.

#include "DesktopAgent/Model/ToolCallAccumulator.h"

#include "DesktopAgent/Support/AgentText.h"

#include <fmt/format.h>

#include <algorithm>

namespace DesktopAgent {

using DesktopCore::JSONValue;

void ToolCallAccumulator::add(const ModelChunk::ToolCallChunk& fragment)
{
    // A fragment with neither index nor id is keyed by the number of entries: with two entries it
    // looks for "i2", and starts a new entry when none has that key.
    std::string key;
    if (fragment.index)
        key = fmt::format("i{}", *fragment.index);
    else if (fragment.id)
        key = fmt::format("id{}", *fragment.id);
    else
        key = fmt::format("i{}", entries_.size());

    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& candidate) {
        // The id joins fragments whose keys differ: one with only the id "abc" is filed under
        // "idabc", and a later one with index 0 and the same id still finds it.
        return candidate.key == key || (fragment.id && candidate.id == fragment.id);
    });
    if (entry == entries_.end()) {
        entries_.push_back(Entry{std::move(key), fragment.id, fragment.name.value_or(""), fragment.args.value_or("")});
        return;
    }
    if (!entry->id) entry->id = fragment.id;
    if (entry->name.empty() && fragment.name && !fragment.name->empty()) entry->name = *fragment.name;
    // Pieces are joined as plain text, since one alone need not be JSON: {"a" and :1} parse only
    // together, in calls().
    if (fragment.args) entry->args += *fragment.args;
}

// Leaves the entries as they are, so it can be called again; a call without an id then gets a new
// one each time.
std::vector<ToolCall> ToolCallAccumulator::calls(const IdentifierSource& newIdentifier) const
{
    std::vector<ToolCall> calls;
    for (const auto& entry : entries_) {
        if (entry.name.empty()) continue;
        const std::string_view text = trimWhitespaceAndNewlines(entry.args);
        JSONValue args{JSONValue::Object()};
        if (!text.empty()) {
            auto parsed = JSONValue::parse(text);
            // Arguments that are not JSON travel as they came; the tool executor refuses them with
            // a text the model can act on.
            args = parsed ? std::move(*parsed) : JSONValue::object({{"__raw_arguments", text}});
        }
        std::string id = entry.id ? *entry.id : fmt::format("call_{}", newIdentifier().substr(0, 12));
        calls.push_back(ToolCall{std::move(id), entry.name, std::move(args), !entry.id});
    }
    return calls;
}

} // namespace DesktopAgent
