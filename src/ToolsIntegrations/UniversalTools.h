// The tools the desktop application carries out itself without the backend.

#pragma once

#include "ToolsIntegrations/WebSearchSession.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <memory>

namespace ToolsIntegrations {

// The tools the desktop application carries out itself without the backend: the quiz, and the
// Wikipedia and Wikiwijs searches.
namespace UniversalTools {

inline constexpr std::string_view quizAnswer =
    "De oefenvragen zijn succesvol gegenereerd en opgeslagen. \nBELANGRIJK: Noem de quiz JSON NIET in je antwoord. "
    "De quiz wordt automatisch als interactief component getoond aan de gebruiker. \nGeef alleen een korte bevestiging "
    "dat de oefenvragen klaar zijn en eventueel een tip over hoe de gebruiker ze kan maken.";

// The parsed universal catalogue: tool name → {"description", "parameters"}.
const DesktopCore::JSONValue& catalogue();
// "generate_quiz", "wikipedia_search", "wikiwijs_search", each when its setting is present and on.
DesktopAgent::ToolList tools(const DesktopCore::JSONValue& toolSettings, std::shared_ptr<const WebSearchSession> session);
// Emits the quiz event and answers quizAnswer; "title en pages zijn verplicht." for a quiz without
// a text title or a page list.
DesktopAgent::ToolResult generateQuiz(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context);

} // namespace UniversalTools

} // namespace ToolsIntegrations
