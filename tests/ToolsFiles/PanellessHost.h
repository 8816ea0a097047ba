// The desktop application's host as the file tools meet it: the trash_file tool asks for one, and
// moves the item itself; there is no browser panel.

#pragma once

#include "DesktopAgent/Tools/AgentHost.h"

namespace TestSupport {

class PanellessHost final : public DesktopAgent::AgentHost {
public:
    PageResult openInBrowser(const std::string&, const DesktopCore::CancellationToken&) override { return closed(); }
    PageResult viewBrowserPage(bool, bool, const std::optional<std::string>&, const DesktopCore::CancellationToken&) override
    {
        return closed();
    }
    PageResult useBrowserPage(const DesktopCore::JSONValue::Array&, bool, const std::optional<std::string>&,
                              const DesktopCore::CancellationToken&) override
    {
        return closed();
    }

private:
    static DesktopCore::JSONValue closed() { return DesktopCore::JSONValue::object({{"open", false}}); }
};

} // namespace TestSupport
