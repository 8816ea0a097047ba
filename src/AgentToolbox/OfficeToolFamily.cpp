// When a run gets the Office document tools, and the chat images and page rendering they are given.

#include "AgentToolbox/OfficeToolFamily.h"

#include "ToolsOffice/OfficePython.h"
#include "ToolsOffice/OfficeTools.h"

#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include <cstdlib>

namespace AgentToolbox {

// Hooks set in `base` win and the empty ones are filled in here. The flag modelSeesImages is
// passed to init twice, once negated, so exactly one of those two arguments is true.
ToolsOffice::OfficeToolOptions officeToolOptions(const ToolsOffice::OfficeToolOptions& base, const ToolSelection& selection)
{
    // Copied now because the hook below runs later, when the selection may no longer exist.
    std::vector<ToolsOffice::ChatImage> turn;
    for (const auto& [name, url] : selection.turnImages) turn.push_back({name, url});
    // The images stored for the chat's thread, then this turn's; a store that cannot be read adds none.
    auto chatImages = base.chatImages;
    // A host's own hook replaces the whole lookup: neither the stored images nor this turn's are
    // added to what it returns.
    if (!chatImages)
        chatImages = [turn = std::move(turn), thread = selection.threadID](const DesktopAgent::ToolContext& context) {
            // The store is read at each call, so images saved since the last call are found too.
            // Without a store or a thread ID the list holds this turn's images alone.
            std::vector<ToolsOffice::ChatImage> images;
            if (context.store() && !thread.empty())
                if (auto stored = DesktopAgent::ThreadStore(context.store()).restoredImages(thread))
                    for (auto& image : *stored) images.push_back({std::move(image.name), std::move(image.dataURI)});
            // Copied, not moved, since the hook may be called more than once and must give the
            // turn's images each time.
            images.insert(images.end(), turn.begin(), turn.end());
            return images;
        };
    auto pythonInterpreter = base.pythonInterpreter;
    if (!pythonInterpreter) pythonInterpreter = [] { return ToolsOffice::OfficePython::interpreter(); };
    // LibreOffice and the image download keep their defaults unless the base names its own.
    auto options = ToolsOffice::OfficeToolOptions::init(std::move(chatImages), base.soffice, !selection.modelSeesImages,
                                                        selection.modelSeesImages, true, std::move(pythonInterpreter),
                                                        base.pythonExecutor, base.fetchImage, base.trash);
    options.sandboxAvailable = base.sandboxAvailable;
    options.environment = base.environment;
    // The process's variables are used only when the base names none; a base with a single
    // variable gets nothing added. A variable that is not set stays absent instead of becoming an
    // empty text.
    if (options.environment.empty())
        for (const char* name : {"PATH", "HOME", "LANG", DesktopAgent::CommandSandbox::disableVariable.data()})
            if (const char* value = std::getenv(name)) options.environment[name] = value;
    return options;
}

Toolbox::Builder officeFamily(ToolsOffice::OfficeToolOptions base)
{
    // The options are built anew for each run, because the images, the thread and the model's
    // abilities come from that run's selection.
    return [base = std::move(base)](DesktopAgent::ToolContext&, const ToolSelection& selection) -> DesktopAgent::ToolList {
        if (!selection.hasWorkspace || selection.planMode || selection.toolsOff()) return {};
        const auto options = officeToolOptions(base, selection);
        auto tools = ToolsOffice::OfficeTools::tools(options);
        // Asks with the interpreter hook from `options`, which has been filled in, because the one
        // in `base` may be empty.
        if (ToolsOffice::OfficePython::isAvailable(selection.commandPolicy, options.pythonInterpreter, options.sandboxAvailable))
            tools.push_back(ToolsOffice::OfficeTools::pythonTool(options));
        return tools;
    };
}

} // namespace AgentToolbox
