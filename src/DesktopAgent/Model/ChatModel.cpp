// The model request roles' names and a whole answer gathered from a model's stream.

#include "DesktopAgent/Model/ChatModel.h"

#include "DesktopAgent/Support/EnumNames.h"

namespace DesktopAgent {

namespace {

constexpr auto requestRoleNames = enumNames(std::pair{ModelRequest::Role::main, std::string_view("main")},
                                            std::pair{ModelRequest::Role::subagent, std::string_view("subagent")},
                                            std::pair{ModelRequest::Role::auxiliary, std::string_view("auxiliary")});

} // namespace

std::string_view ModelRequest::rawValue(Role role) { return requestRoleNames.name(role); }

std::optional<ModelRequest::Role> ModelRequest::roleFromRawValue(std::string_view text)
{
    return requestRoleNames.parse(text);
}

std::expected<AgentMessage, AgentError> ChatModel::complete(const ModelRequest& request,
                                                            const DesktopCore::CancellationToken& token) const
{
    std::optional<AgentMessage> kept;
    auto ended = stream(
        request,
        [&](ModelEvent&& event) {
            if (auto* message = std::get_if<AgentMessage>(&event.value)) kept = std::move(*message);
        },
        token);
    if (!ended) return std::unexpected(std::move(ended).error());
    if (!kept) return std::unexpected(AgentError::model("Het model gaf geen antwoord."));
    return std::move(*kept);
}

} // namespace DesktopAgent
