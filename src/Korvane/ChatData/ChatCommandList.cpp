// The local commands of one chat's run and their output, as their events arrive.

#include "Korvane/ChatData/ChatCommandList.h"

#include <algorithm>

namespace Korvane {
namespace {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;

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
        if (found == commands_.end()) return {};
        auto& kept = outputs_[static_cast<std::size_t>(found - commands_.begin())];
        kept.buffer += output->text;
        kept.characters += scalars(output->text);
        if (kept.characters > outputKeep) {
            const std::string_view window = std::string_view(kept.buffer).substr(kept.start);
            kept.start += offsetAfter(window, kept.characters - outputKeep);
            kept.characters = outputKeep;
        }
        // Let go of the front once it outweighs the window: amortised, each byte moves at most once more.
        if (kept.start > kept.buffer.size() - kept.start && kept.start > outputKeep) {
            kept.buffer.erase(0, kept.start);
            kept.start = 0;
        }
        kept.stale = true;
        return {};
    }
    const auto& command = std::get<CommandEvent::State>(event.value).command;
    const Output fresh{command.output, 0, scalars(command.output), false};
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
