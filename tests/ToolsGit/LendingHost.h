// A run's host as the git tools meet it: it lends the window's GitHub account and has no browser panel.

#pragma once

#include "ToolsGit/GitRecords.h"

#include "DesktopAgent/Tools/AgentHost.h"

#include <optional>

namespace TestSupport {

class LendingHost final : public DesktopAgent::AgentHost {
public:
    explicit LendingHost(std::optional<ToolsGit::GitHubAccount> account) : account_(std::move(account)) {}
    PageResult openInBrowser(const std::string&, const DesktopCore::CancellationToken&) override { return {}; }
    PageResult viewBrowserPage(bool, bool, const std::optional<std::string>&,
                               const DesktopCore::CancellationToken&) override
    {
        return {};
    }
    PageResult useBrowserPage(const DesktopCore::JSONValue::Array&, bool, const std::optional<std::string>&,
                              const DesktopCore::CancellationToken&) override
    {
        return {};
    }
    std::optional<ToolsGit::GitHubAccount> gitHubAccount() const override { return account_; }

private:
    std::optional<ToolsGit::GitHubAccount> account_;
};

} // namespace TestSupport
