#include "ToolsCommands/FolderCommandSettings.h"

#include "CommandToolTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ToolsCommands::Testing {
namespace {

using DesktopAgent::CommandApprovalMode;
using DesktopAgent::CommandSettingsPatch;
using Case = DesktopAgent::CommandSettingsError::Case;

void sandboxed(bool available, CommandManagerConfiguration& configuration, std::string managed = "tenant")
{
    DesktopAgent::SandboxInfo info;
    info.available = available;
    configuration.sandboxOverride = info;
    configuration.managedCommands = std::move(managed);
}

TEST(FolderCommandSettings, ChecksScopeFolderAndPolicyBeforeWriting)
{
    struct Row {
        std::string name;
        bool sandbox;
        bool autoRun;
        DesktopAgent::AccountScope scope;
        std::string folderSuffix;
        std::optional<CommandApprovalMode> mode;
        std::optional<Case> refusal;
    };
    const DesktopAgent::AccountScope good = ToolHarness::account();
    const std::vector<Row> rows{
        {"empty uid", true, true, {"", "tenant", "production"}, "", CommandApprovalMode::ask, Case::invalidScope},
        {"long locale", true, true, {"user-1", std::string(513, 'l'), ""}, "/missing", std::nullopt, Case::invalidScope},
        {"folder gone", true, true, good, "/missing", CommandApprovalMode::ask, Case::folderNotApproved},
        {"trailing slash", true, true, good, "/", CommandApprovalMode::ask, std::nullopt},
        {"trusted refused", true, false, good, "", CommandApprovalMode::trusted, Case::automaticNotAllowed},
        {"administrator first", false, false, good, "", CommandApprovalMode::sandboxAuto, Case::automaticNotAllowed},
        {"no sandbox", false, true, good, "", CommandApprovalMode::sandboxAuto, Case::noSandbox},
        {"only a switch", false, false, good, "", std::nullopt, std::nullopt},
        {"sandbox auto", true, true, good, "", CommandApprovalMode::sandboxAuto, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness harness([&](CommandManagerConfiguration& c) { sandboxed(row.sandbox, c); });
        CommandSettingsPatch patch;
        patch.mode = row.mode;
        patch.allowNetwork = true;
        const DesktopAgent::CommandAdminPolicy policy(true, row.autoRun);
        const auto updated = FolderCommandSettings::updateFolderSettings(*harness.manager, harness.store, row.scope,
                                                           harness.root() + row.folderSuffix, patch, policy);
        const auto stored = DesktopAgent::CommandSettingsStore(harness.store).load(good, harness.root());
        ASSERT_TRUE(stored);
        if (row.refusal) {
            ASSERT_FALSE(updated);
            EXPECT_EQ(updated.error().kind, *row.refusal);
            EXPECT_FALSE(stored->allowNetwork) << "nothing stored";
        } else {
            ASSERT_TRUE(updated) << updated.error().description();
            EXPECT_TRUE(updated->settings.allowNetwork);
            EXPECT_EQ(updated->sandbox.available, row.sandbox);
            EXPECT_TRUE(stored->allowNetwork);
        }
    }
}

TEST(FolderCommandSettings, DeletesOnlyTheFoldersOwnRules)
{
    ToolHarness harness([](CommandManagerConfiguration& c) { sandboxed(true, c); });
    const DesktopAgent::CommandSettingsStore settings(harness.store);
    const auto rule = settings.addRule(ToolHarness::account(), harness.root(), DesktopAgent::CommandRuleKind::exact, {"make"});
    ASSERT_TRUE(rule);
    const auto other = FolderCommandSettings::deleteRule(*harness.manager, harness.store, {"user-2", "tenant", "production"},
                                                         harness.root(), rule->id);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, Case::folderNotApproved);
    const auto unknown = FolderCommandSettings::deleteRule(*harness.manager, harness.store, ToolHarness::account(),
                                                           harness.root(), "no-such-rule");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, Case::ruleNotFound);
    const auto deleted = FolderCommandSettings::deleteRule(*harness.manager, harness.store, ToolHarness::account(),
                                                           harness.root(), rule->id);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->settings.rules.empty());
    const auto read = FolderCommandSettings::folderSettings(*harness.manager, harness.store, ToolHarness::account(), harness.root());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->sandbox.available);
}

} // namespace
} // namespace ToolsCommands::Testing
