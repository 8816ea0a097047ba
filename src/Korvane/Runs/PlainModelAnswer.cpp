// The refusal a local model without tools gives to a request to change files.

#include "Korvane/Runs/PlainModelAnswer.h"

#include "ToolsDocuments/WorkspaceDocuments.h"

#include "DesktopAgent/Prompt/RuntimeCatalog.h"

namespace Korvane::PlainModelAnswer {

std::optional<std::string> refusal(bool supportsTools, std::string_view prompt, std::string_view language)
{
    if (supportsTools || !ToolsDocuments::WorkspaceDocuments::requestsFileChange(prompt)) return std::nullopt;
    const auto& catalog = DesktopAgent::RuntimeCatalog::shared();
    return catalog ? catalog->text("DESKTOP_PLAIN_MODEL_READ_ONLY", language) : std::string("DESKTOP_PLAIN_MODEL_READ_ONLY");
}

} // namespace Korvane::PlainModelAnswer
