/*
 * Folds the command events of a run into a list of each command's latest state and output. A state
 * event replaces or appends a whole command, while an output event adds text to one already listed
 * and cuts it to the newest characters. The commands and their character counts are two vectors
 * sharing an index, so whatever adds to one must add to the other.
 */
#include "Korvane/Chat/ChatCommandList.h"

#include <algorithm>

namespace Korvane {
namespace {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;

// UTF-8 continuation bytes look like 10xxxxxx. For "é", the bytes 0xC3 0xA9, only 0xA9 matches, so
// scalars() counts one.
bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t scalars(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char byte) { return !isContinuation(byte); }));
}

// The byte offset after the first `count` scalars.
std::size_t offsetAfter(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    while (offset < text.size() && count > 0) {
        ++offset;
        while (offset < text.size() && isContinuation(text[offset])) ++offset;
        --count;
    }
    return offset;
}

} // namespace

ChatCommandList::Applied ChatCommandList::apply(const CommandEvent& event)
{
    if (const auto* output = std::get_if<CommandEvent::Output>(&event.value)) {
        const auto found = std::ranges::find(commands_, output->id, &DesktopCommand::id);
        // Output of a command that no state event has announced is dropped, as there is no entry
        // to hold it.
        if (found == commands_.end()) return {};
        const auto index = static_cast<std::size_t>(found - commands_.begin());
        found->output += output->text;
        auto& characters = outputCharacters_[index];
        characters += scalars(output->text);
        // With 69,990 characters kept and 30 arriving the count is 70,020, so the first 20 are
        // erased, on a scalar boundary.
        if (characters > outputKeep) {
            found->output.erase(0, offsetAfter(found->output, characters - outputKeep));
            characters = outputKeep;
        }
        return {};
    }
    const auto& command = std::get<CommandEvent::State>(event.value).command;
    if (auto found = std::ranges::find(commands_, command.id, &DesktopCommand::id); found != commands_.end()) {
        *found = command;
        outputCharacters_[static_cast<std::size_t>(found - commands_.begin())] = scalars(command.output);
    } else {
        commands_.push_back(command);
        outputCharacters_.push_back(scalars(command.output));
    }
    Applied applied;
    applied.stateEvent = true;
    applied.waiting = std::ranges::any_of(commands_, [](const auto& c) { return c.status == CommandStatus::approval; });
    applied.asksApproval = command.status == CommandStatus::approval;
    return applied;
}

bool ChatCommandList::awaitsApproval(std::string_view id) const
{
    return std::ranges::any_of(commands_, [&](const auto& c) { return c.id == id && c.status == CommandStatus::approval; });
}

} // namespace Korvane
