#pragma once

#include "ToolsGit/GitRecords.h"

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsGit {

// The command card of an online git action: the shared record, cleaned output and the result the
// model reads.
namespace GitCommandCard {

inline constexpr std::size_t outputLimit = 65536;
inline constexpr std::size_t resultOutputLimit = 3000;

struct State {
    std::mutex lock;
    DesktopAgent::DesktopCommand command;
};

std::expected<DesktopAgent::DesktopCommand, std::string>
makeCommand(const DesktopAgent::ToolContext& context, const std::string& workspace, const std::string& command,
            const std::string& purpose, const std::vector<std::string>& notices, const std::vector<std::string>& details);
void publish(const DesktopAgent::DesktopCommand& command, const DesktopAgent::ToolContext& context);
// Terminal control sequences removed, carriage returns turned into line feeds.
std::string cleanedOutput(std::string_view chunk);
// Appends the cleaned chunk (keeping the last 65536 characters) and sends it live.
void appendOutput(std::string_view chunk, State& state, const DesktopAgent::ToolContext& context);
// {"status", "output" (its last 3000 characters), the extras, "instruction" after a refusal}.
std::string result(const DesktopAgent::DesktopCommand& command, const JS::Object& extras);

} // namespace GitCommandCard

} // namespace ToolsGit
