// The recognition of a stuck run that fails or repeats itself.

#pragma once

#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Recognises a stuck run from the conversation since the user's last message: a tool that keeps
// failing with the same error, steps that only repeat earlier calls with the same results, or (local
// models) replies that keep saying nearly the same. Pure: every call scans the messages anew.
struct LoopGuard {
    enum class Reason { failing, repeating };

    struct State {
        // Failing steps in a row with the same error (tool name and normalised text).
        int failures = 0;
        std::optional<std::string> failingTool;
        std::optional<std::string> lastError;
        // Steps without progress in which every call repeated an earlier one with the same result.
        int repeats = 0;
        // Consecutive steps without progress whose reply (30+ characters) resembled the previous one.
        int repeatedText = 0;
        // The tool of every successful call, repeats included.
        std::vector<std::string> succeeded;
        // The first 1500 characters of each successful "query_spreadsheet" result.
        std::vector<std::string> results;
        friend bool operator==(const State&, const State&) = default;
    };

    std::string language;
    bool offline = false;
    bool local = false;
    // Where the stop texts come from; never null.
    const RuntimeCatalog* catalogue = nullptr;

    // The stop message to end the run with, when it is stuck (fourth same failure, fourth repeat).
    std::optional<std::string> evaluate(const std::vector<AgentMessage>& messages) const;
    // An English notice for the model one step before the stop (third same failure or repeat).
    std::optional<std::string> correctionNotice(const std::vector<AgentMessage>& messages) const;
    std::string stopMessage(const State& state, Reason reason) const;

    static State scan(const std::vector<AgentMessage>& messages);
    static std::string normalizedError(std::string_view text);
    static std::set<std::string> wordSet(std::string_view text);
    static bool similar(std::string_view first, std::string_view second);

private:
    const RuntimeCatalog& texts() const { return *catalogue; }
};

} // namespace DesktopAgent
