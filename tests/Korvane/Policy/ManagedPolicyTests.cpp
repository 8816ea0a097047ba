/*
 * Checks how a policy file on disk turns into a policy value. A table pairs file texts with the
 * policy expected from each, and every text is written to a temporary folder and loaded from
 * there. An absent file gives the defaults, a valid file overrides only what it names, and a
 * faulty one gives the locked-down policy as a whole. The last test pins the fixed path of each
 * edition.
 */
#include "Korvane/Policy/ManagedPolicy.h"

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using Korvane::DesktopBrand;
using Korvane::ManagedPolicy;
using Mode = ManagedPolicy::UpdateMode;

namespace {

struct PolicyCase {
    const char* name;
    std::optional<std::string> file; // none: no file at the path
    ManagedPolicy expected;
};

// This and the next constant must stay above the table: objects in one source file are initialised
// in order of definition, and the table copies both.
const ManagedPolicy defaults = ManagedPolicy::defaults();
const ManagedPolicy locked = ManagedPolicy::lockedDown();

// Builds the expected value for files that change something. Members a file leaves out are spelled
// out with their defaults: a file that only disables commands expects notify, no number of days
// and "disabled". The fourth member is false in each of these.
ManagedPolicy policy(Mode updates, std::optional<int> days, std::string commands)
{
    return {updates, days, std::move(commands), false};
}

// A faulty file must lock down rather than be skipped: each of these is a different way an
// administrator's file goes wrong, and none may leave commands as the organisation allows.
const PolicyCase policyCases[] = {
    {"missing file", std::nullopt, defaults},
    {"version 1 only", R"({"version": 1})", defaults},
    {"version 1.0", R"({"version": 1.0})", defaults},
    {"every member", R"({"version": 1, "updates": "manual", "checkpointRetentionDays": 30, "commands": "ask"})",
     policy(Mode::manual, 30, "ask")},
    {"unknown members ignored", R"({"version": 1, "offlineModeAllowed": true, "extra": [1, 2]})", defaults},
    {"365 days kept", R"({"version": 1, "checkpointRetentionDays": 365})", policy(Mode::notify, 365, "tenant")},
    {"1 day kept", R"({"version": 1, "checkpointRetentionDays": 1})", policy(Mode::notify, 1, "tenant")},
    {"commands disabled", R"({"version": 1, "commands": "disabled"})", policy(Mode::notify, std::nullopt, "disabled")},
    {"version as text", R"({"version": "1"})", locked},
    {"version 2", R"({"version": 2})", locked},
    {"version 1.5", R"({"version": 1.5})", locked},
    {"version missing", R"({"updates": "notify"})", locked},
    {"empty object", "{}", locked},
    {"top level a list", R"([{"version": 1}])", locked},
    {"not JSON", "version = 1", locked},
    {"empty file", "", locked},
    {"updates unknown", R"({"version": 1, "updates": "never"})", locked},
    {"updates not text", R"({"version": 1, "updates": true})", locked},
    {"0 days", R"({"version": 1, "checkpointRetentionDays": 0})", locked},
    {"366 days", R"({"version": 1, "checkpointRetentionDays": 366})", locked},
    {"negative days", R"({"version": 1, "checkpointRetentionDays": -5})", locked},
    {"fractional days", R"({"version": 1, "checkpointRetentionDays": 7.5})", locked},
    {"days as text", R"({"version": 1, "checkpointRetentionDays": "30"})", locked},
    {"commands Ask", R"({"version": 1, "commands": "Ask"})", locked},
    {"commands unknown", R"({"version": 1, "commands": "allow"})", locked},
    {"fault after valid members",
     R"({"version": 1, "updates": "notify", "commands": "ask", "checkpointRetentionDays": 0})", locked},
};

} // namespace

TEST(ManagedPolicyTests, FileGivesPolicyOrLocksDown)
{
    for (const auto& testCase : policyCases) {
        SCOPED_TRACE(testCase.name);
        // A new folder for each case, so the missing-file case cannot find a file left by another.
        TestSupport::TemporaryFolder folder;
        const auto path = folder.path() / "policy.json";
        // No text and empty text differ: without a value nothing is written and the defaults
        // apply, while an empty string creates an empty file, which locks down.
        if (testCase.file) KorvaneTests::writeFile(folder.path() / "policy.json", *testCase.file);
        // Compares whole policies, so a file with good members and one bad one must not be applied
        // in part. The table fixes the edges too: 1 and 365 days are accepted, 0 and 366 lock
        // down, and version 1.0 counts as 1 while 1.5 does not.
        EXPECT_EQ(ManagedPolicy::load(path), testCase.expected);
    }
}

TEST(ManagedPolicyTests, PresentButUnreadableLocksDown)
{
    TestSupport::TemporaryFolder folder;
    // A folder where the file should be: present, yet not a policy anyone wrote.
    std::filesystem::create_directories(folder.path() / "policy.json");
    // A directory gives the same result for every user, whereas removing read permission would not
    // stop root from reading a file.
    EXPECT_EQ(ManagedPolicy::load(folder.path() / "policy.json"), ManagedPolicy::lockedDown());
}

TEST(ManagedPolicyTests, FixedPathPerEdition)
{
    // Written out in full rather than assembled, so that a change to any of the three locations
    // fails here.
    EXPECT_EQ(ManagedPolicy::path(DesktopBrand::school), "/etc/velmora-desktop/policy.json");
    EXPECT_EQ(ManagedPolicy::path(DesktopBrand::corporate), "/etc/tessvane-desktop/policy.json");
    EXPECT_EQ(ManagedPolicy::path(DesktopBrand::publicEdition), "/etc/quillby-desktop/policy.json");
}
