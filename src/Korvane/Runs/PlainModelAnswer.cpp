// The refusal a local model without tools gives to a request to change files.

#include "Korvane/Runs/PlainModelAnswer.h"

#include "ToolsDocuments/WorkspaceDocuments.h"

#include "DesktopAgent/Prompt/RuntimeCatalog.h"

namespace Korvane::PlainModelAnswer {

std::optional<std::string> refusal(bool supportsTools, std::string_view prompt, std::string_view language)
{
    if (supportsTools || !ToolsDocuments::WorkspaceDocuments::requestsFileChange(prompt)) return std::nullopt;
    return DesktopAgent::RuntimeCatalog::shared().text("DESKTOP_PLAIN_MODEL_READ_ONLY", language);
}

} // namespace Korvane::PlainModelAnswer
