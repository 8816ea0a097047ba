// The bounded view of a run's tool-server tools per model call.

#pragma once

#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// The bounded view of a run's tool-server tools per model call. Tools named "server__tool" are
// dynamic; when a run has more of them than fit, each call sees only those that rank best against
// the recent conversation (and those a search just returned), and the model gets
// "search_installed_tools" to find the rest. Every other tool is always offered. An immutable value.
class DynamicToolSelection {
public:
    static constexpr std::string_view searchToolName = "search_installed_tools";
    static constexpr std::size_t defaultMaximumVisible = 18;

    struct Candidate {
        std::string name;
        std::string description;
    };

    DynamicToolSelection(DesktopAgent::ToolList tools, std::size_t maximumVisible);

    // The complete list; the search tool is last when the selection is active.
    const DesktopAgent::ToolList& tools() const { return tools_; }
    bool isActive() const { return isActive_; }
    std::size_t dynamicToolCount() const { return candidates_.size(); }
    const std::set<std::string, std::less<>>& dynamicNames() const { return dynamicNames_; }
    const std::vector<Candidate>& candidates() const { return candidates_; }
    std::size_t maximumVisible() const { return maximumVisible_; }

    // The tools to offer on a model call with this conversation, in the order of tools().
    DesktopAgent::ToolList toolsFor(const std::vector<DesktopAgent::AgentMessage>& conversation) const;

    // What a system prompt appends while the selection is active.
    static const std::string& promptBlock();

    static bool isDynamicToolName(std::string_view name);
    static DesktopAgent::ToolList::value_type makeSearchTool(std::vector<Candidate> candidates,
                                                             std::size_t maximumVisible);

    // The ranking's pieces, visible for tests.
    static std::string normalize(std::string_view text);
    static std::set<std::string> tokens(std::string_view text);
    static int score(const Candidate& candidate, const std::set<std::string>& queryTokens);
    static std::vector<std::string> rank(const std::vector<Candidate>& candidates, std::string_view query,
                                         std::size_t limit, const std::set<std::string, std::less<>>& preferred);
    // A message content as plain text: a string as it is, a list's items joined with spaces; none
    // for any other content.
    static std::optional<std::string> contentText(const DesktopCore::JSONValue& content);

private:
    std::vector<DesktopAgent::AgentMessage> considered(const std::vector<DesktopAgent::AgentMessage>& conversation) const;
    std::set<std::string, std::less<>> pinnedNames(const std::vector<DesktopAgent::AgentMessage>& messages) const;

    DesktopAgent::ToolList tools_;
    bool isActive_ = false;
    std::set<std::string, std::less<>> dynamicNames_;
    std::vector<Candidate> candidates_;
    std::size_t maximumVisible_ = defaultMaximumVisible;
};

} // namespace ToolsIntegrations
