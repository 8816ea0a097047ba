// Which card a workflow message shows and what each answer sends.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// Which card a workflow message shows and what each answer sends. Nothing here calls the backend:
// an answer is a payload {"choice", "text"} and the visible text of the new turn.
namespace WorkflowCards {

using Text = std::function<std::string(std::string_view key)>;

struct Answer {
    DesktopCore::AnyValue::Map payload;
    std::string text;
    friend bool operator==(const Answer&, const Answer&) = default;
};

enum class Card { none, approval, proceed };

// The question card under the chat's last message; other messages get none.
Card questionCard(const ChatMessage& message, bool isLastMessage);

std::string choiceLabel(const std::optional<WorkflowStepInfo>& step, std::string_view value, const Text& text);
Answer choose(const std::optional<WorkflowStepInfo>& step, std::string_view value, const Text& text);
// None for an answer that is empty once trimmed of white space and line breaks.
std::optional<Answer> customAnswer(std::string_view typed);

std::string approvalTitle(const std::optional<WorkflowStepInfo>& step, const Text& text);
std::string continueTitle(const std::optional<WorkflowStepInfo>& step, const Text& text);
std::string endTitle(const WorkflowStepInfo& step, const Text& text);

// The symbol of a step's node type; types are compared exactly.
std::string_view workflowStepIcon(std::string_view type);

} // namespace WorkflowCards

} // namespace Korvane
