// The local commands of one chat's run and their output, as their events arrive.

#include "Korvane/ChatData/ChatCommandList.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace Korvane {
namespace {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;

// Where the last user-perceived character of a text of `count` of them starts.
std::size_t lastCharacterStart(std::string_view text, std::size_t count)
{
    return count == 0 ? text.size() : DesktopCore::prefixGraphemes(text, count - 1).size();
}

} // namespace

ChatCommandList::Applied ChatCommandList::apply(const CommandEvent& event)
{
    if (const auto* output = std::get_if<CommandEvent::Output>(&event.value)) {
        const auto found = std::ranges::find(commands_, output->id, &DesktopCommand::id);
        if (found == commands_.end()) return {};
        auto& kept = outputs_[static_cast<std::size_t>(found - commands_.begin())];
        // Text appended may join the last character (an accent, a joiner, the rest of a split byte
        // sequence), so that one is counted again with it; counted from a character's start, the text
        // splits into the same characters as counted from the window's start.
        const bool empty = kept.characters == 0;
        kept.buffer += output->text;
        const std::string_view tail = std::string_view(kept.buffer).substr(kept.last);
        const std::size_t tailCharacters = DesktopCore::graphemeCount(tail);
        kept.characters = kept.characters - (empty ? 0 : 1) + tailCharacters;
        kept.last += lastCharacterStart(tail, tailCharacters);
        if (kept.characters > outputKeep) {
            const std::string_view window = std::string_view(kept.buffer).substr(kept.start);
            kept.start += DesktopCore::prefixGraphemes(window, kept.characters - outputKeep).size();
            kept.characters = outputKeep;
        }
        // Let go of the front once it outweighs the window: amortised, each byte moves at most once more.
        if (kept.start > kept.buffer.size() - kept.start && kept.start > outputKeep) {
            kept.buffer.erase(0, kept.start);
            kept.last -= kept.start;
            kept.start = 0;
        }
        kept.stale = true;
        return {};
    }
    const auto& command = std::get<CommandEvent::State>(event.value).command;
    const std::size_t characters = DesktopCore::graphemeCount(command.output);
    const Output fresh{command.output, 0, lastCharacterStart(command.output, characters), characters, false};
    if (auto found = std::ranges::find(commands_, command.id, &DesktopCommand::id); found != commands_.end()) {
        *found = command;
        outputs_[static_cast<std::size_t>(found - commands_.begin())] = fresh;
    } else {
        commands_.push_back(command);
        outputs_.push_back(fresh);
    }
    Applied applied;
    applied.stateEvent = true;
    applied.waiting = std::ranges::any_of(commands_, [](const auto& c) { return c.status == CommandStatus::approval; });
    applied.asksApproval = command.status == CommandStatus::approval;
    return applied;
}

const std::vector<DesktopCommand>& ChatCommandList::commands() const
{
    for (std::size_t index = 0; index < commands_.size(); ++index) {
        auto& kept = outputs_[index];
        if (!kept.stale) continue;
        commands_[index].output.assign(kept.buffer, kept.start);
        kept.stale = false;
    }
    return commands_;
}

bool ChatCommandList::awaitsApproval(std::string_view id) const
{
    return std::ranges::any_of(commands_, [&](const auto& c) { return c.id == id && c.status == CommandStatus::approval; });
}

} // namespace Korvane
