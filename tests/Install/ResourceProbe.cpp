// korvane-resource-probe: says what an installed program finds at run time (its resources folder,
// the agent's catalogue in it, the sandbox launcher beside it). Installed only with the
// "resource-probe" component, by the installation test; it stands in for the application.
#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include "DesktopCore/ResourceFolder.h"

#include <cstdio>

int main()
{
    const auto folder = DesktopCore::ResourceFolder::find();
    if (!folder) {
        std::fprintf(stderr, "resources: %s\n", folder.error().message().c_str());
        return 1;
    }
    std::printf("resources: %s\n", folder->c_str());
    const auto& catalogue = DesktopAgent::RuntimeCatalog::shared();
    if (!catalogue) {
        std::fprintf(stderr, "catalogue: %s\n", catalogue.error().message().c_str());
        return 1;
    }
    std::printf("catalogue: %s\n", catalogue->text("TODAY_DATE", "en").c_str());
    const auto launcher = DesktopAgent::CommandSandbox::installedLauncher();
    std::printf("launcher: %s\n", launcher ? launcher->c_str() : "none");
    return 0;
}
