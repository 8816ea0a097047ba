#pragma once

#include "ToolsGit/GitRepository.h"
#include "ToolsGit/GitRunner.h"

#include "support/TemporaryFolder.h"

#include <memory>
#include <string>

// A workspace folder with a private support folder and a runner that may use file remotes, plus a
// shell for arranging repositories the way a user's own git would.
struct GitTestWorkspace {
    TestSupport::TemporaryFolder folder{"korvane-git"};
    std::string workspace = folder.folder("workspace");
    std::string outside = folder.folder("outside");
    std::shared_ptr<const ToolsGit::GitSupportFolder> support;
    ToolsGit::GitRunner runner;

    GitTestWorkspace();

    // Runs `script` with /bin/sh in `directory` under a plain git identity; fails the test on a
    // non-zero exit and gives standard output.
    std::string sh(const std::string& directory, const std::string& script) const;
    // A repository at workspace/<name> (created), with one commit of `file` when given.
    ToolsGit::GitRepository repository(const std::string& name = "", const std::string& file = "") const;
    // A bare repository outside the workspace, for file remotes.
    std::string bareRemote(const std::string& name) const;
    void write(const std::string& path, const std::string& contents) const;
    std::string read(const std::string& path) const;
};
