// The Office tool options with their default LibreOffice lookup and image download.

#include "ToolsOffice/OfficeToolOptions.h"

#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/SaveImageTool.h"

#include "DesktopAgent/Support/Hashing.h"

#include <cstdlib>

namespace ToolsOffice {

// Builds the options for one run from the host's hooks and switches, filling in a default for an
// unset LibreOffice lookup or image download. The remaining arguments are moved or copied in as
// given, so other unset hooks stay unset.
OfficeToolOptions OfficeToolOptions::init(ChatImages chatImages, PathLookup soffice, bool describePages, bool renderImageBlocks,
                                          bool pdfViaHost, PathLookup pythonInterpreter, OfficePythonExecutor pythonExecutor,
                                          ImageFetch fetchImage, OfficeWorkspace::TrashOperation trash)
{
    if (!soffice)
        soffice = [] {
            // PATH is read when the lookup is called, not here. A null result becomes nullopt,
            // because a std::string must not be built from a null pointer.
            const char* searchPath = std::getenv("PATH");
            return OfficeProcess::sofficePath(searchPath ? std::optional<std::string>(searchPath) : std::nullopt);
        };
    if (!fetchImage) fetchImage = SaveImageTool::defaultFetch;
    // sandboxAvailable and environment have no parameter and keep their defaults.
    OfficeToolOptions options;
    options.chatImages = std::move(chatImages);
    options.soffice = std::move(soffice);
    options.describePages = describePages;
    options.renderImageBlocks = renderImageBlocks;
    options.pdfViaHost = pdfViaHost;
    options.pythonInterpreter = std::move(pythonInterpreter);
    options.pythonExecutor = std::move(pythonExecutor);
    options.fetchImage = std::move(fetchImage);
    options.trash = std::move(trash);
    return options;
}

} // namespace ToolsOffice

std::size_t std::hash<ToolsOffice::ChatImage>::operator()(const ToolsOffice::ChatImage& image) const noexcept
{
    // Hashes the same two fields that equality compares, so equal images get equal hashes.
    return DesktopAgent::Hashing::all(image.name, image.url);
}
