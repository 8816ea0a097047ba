/*
 * Checks how a shell command line is turned into a plan: whether it runs without asking, in a
 * sandbox, with network, and what the user may be offered. Three inputs meet in
 * CommandPlanning::plan: the folder's settings with their rules, the organisation's policy after
 * the device's value has narrowed it, and whether a sandbox works. withTrustOffer then runs on the
 * finished plan and may add an offer to trust the folder. The first tests cover the records
 * themselves, their JSON form, equality and hashes; the later ones go through the policy and then
 * the planning tables. Much of it is table-driven, with defaults standing for the usual case.
 */
#include "DesktopAgent/Commands/CommandPlanning.h"

#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Commands/CommandRuleOption.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"

#include "DesktopCore/JSONValue.h"
#include "support/JSONParsing.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using Approval = DesktopCommand::Approval;
using Mode = CommandApprovalMode;
using TrustOffer = DesktopCommand::TrustOffer;
namespace fs = std::filesystem;

using TestSupport::parsedJSON;

namespace {

// Settings records.

TEST(CommandSettings, DefaultsAndWireStrings)
{
    // A new folder starts careful: it asks, uses the sandbox and allows neither network nor
    // package installs.
    const CommandWorkspaceSettings settings("/w");
    EXPECT_EQ(settings.mode, Mode::ask);
    EXPECT_TRUE(settings.useSandbox);
    EXPECT_FALSE(settings.allowNetwork || settings.allowPackageInstalls || settings.trustAsked);
    EXPECT_TRUE(settings.rules.empty());

    // Wire strings are matched exactly, so "Ask" is unknown. "trust_project" is a remember choice
    // and no mode, although both sets of strings contain "sandbox_auto".
    EXPECT_EQ(commandApprovalModeFromRawValue("sandbox_auto"), Mode::sandboxAuto);
    EXPECT_EQ(commandApprovalModeFromRawValue("trust_project"), std::nullopt);
    EXPECT_EQ(commandApprovalModeFromRawValue("Ask"), std::nullopt);
    const auto modes = allCommandApprovalModes();
    // The order of the modes is checked too, not just which ones there are.
    EXPECT_EQ(std::vector(modes.begin(), modes.end()), (std::vector{Mode::ask, Mode::trusted, Mode::sandboxAuto}));
}

TEST(CommandSettings, JSONHoldsEverySetting)
{
    CommandWorkspaceSettings settings("/w");
    settings.mode = Mode::trusted;
    settings.rules.push_back({"id1", CommandRuleKind::prefix, {"npm", "test"}, 5});
    // All settings are written out, including those still at their defaults, because decoding
    // refuses a record with a missing key.
    EXPECT_EQ(settings.toJSON(), parsedJSON(R"({"workspace": "/w", "mode": "trusted", "useSandbox": true, "allowNetwork": false,
        "allowPackageInstalls": false, "trustAsked": false,
        "rules": [{"id": "id1", "kind": "prefix", "tokens": ["npm", "test"], "createdAt": 5}]})"));

    // Rules are equal only field by field.
    const CommandRule rule{"a", CommandRuleKind::exact, {"ls"}, 1};
    // Two rules with the same kind and tokens still differ by id or by creation time.
    EXPECT_NE(rule, (CommandRule{"b", CommandRuleKind::exact, {"ls"}, 1}));
    EXPECT_NE(rule, (CommandRule{"a", CommandRuleKind::exact, {"ls"}, 2}));
}

// A remember choice is built from exactly its four wire strings and gives them back.
TEST(CommandSettings, RememberChoicesHaveTheirWireStrings)
{
    // "trusted" is a mode and "sandboxAuto" the name used in code; neither is a wire string of a
    // remember choice.
    const std::vector<std::pair<std::string_view, std::optional<CommandRemember>>> cases{
        {"exact", CommandRemember::exact},
        {"prefix", CommandRemember::prefix},
        {"sandbox_auto", CommandRemember::sandboxAuto},
        {"trust_project", CommandRemember::trustProject},
        {"trusted", std::nullopt},
        {"Exact", std::nullopt},
        {"sandboxAuto", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(commandRememberFromRawValue(text), expected) << text;
        if (expected) {
            // Guarded by `expected`, since unknown texts have no choice to turn back into text.
            EXPECT_EQ(rawValue(*expected), text);
        }
    }
    EXPECT_EQ(commandApprovalModeFromRawValue("sandbox_auto"), Mode::sandboxAuto);
}

// Settings and rules decode from the JSON they encode to; every key is required, no default is
// filled in, a wrong type or an unknown wire string fails, and unlisted keys are ignored.
TEST(CommandSettings, DecodingRequiresEveryKeyAndAWireString)
{
    CommandWorkspaceSettings settings("/w");
    settings.mode = Mode::sandboxAuto;
    settings.allowNetwork = true;
    settings.trustAsked = true;
    // One rule of either kind, so that the round trip covers both kind strings.
    settings.rules = {{"id1", CommandRuleKind::prefix, {"npm", "test"}, 5}, {"id2", CommandRuleKind::exact, {"ls"}, 7}};
    EXPECT_EQ(CommandWorkspaceSettings::fromJSON(settings.toJSON()), settings);

    // The encoded form with one member taken away (none) or replaced.
    const auto changed = [](JSONValue::Object object, std::string_view key, std::optional<JSONValue> member) {
        // The object comes in by value, so a case edits its own copy. An empty optional removes
        // the key, while JSONValue() puts a null there; "without rules" and "null rules" are
        // therefore two different cases.
        object.erase(key);
        if (member) object.insertOrAssign(std::string(key), *member);
        return JSONValue(std::move(object));
    };
    const auto withMember = [&](std::string_view key, std::optional<JSONValue> member) {
        return changed(*settings.toJSON().objectValue(), key, std::move(member));
    };
    const auto withRule = [&](std::string_view key, std::optional<JSONValue> member) {
        // Starts from a valid encoded rule and changes one member. The changed rule then stands
        // alone in the list, so a failure can only come from it.
        const JSONValue rule = changed(*settings.rules[0].toJSON().objectValue(), key, std::move(member));
        return withMember("rules", JSONValue(JSONValue::Array{rule}));
    };
    struct Case {
        const char* name;
        JSONValue json;
        bool decodes;
    };
    // Only the unlisted key may decode. A single bad rule fails the whole settings record and is
    // not dropped from the list, and 5.5 fails because a creation time has to be a whole number.
    const std::vector<Case> cases{
        {"without trustAsked", withMember("trustAsked", std::nullopt), false},
        {"without workspace", withMember("workspace", std::nullopt), false},
        {"without mode", withMember("mode", std::nullopt), false},
        {"without useSandbox", withMember("useSandbox", std::nullopt), false},
        {"without allowNetwork", withMember("allowNetwork", std::nullopt), false},
        {"without allowPackageInstalls", withMember("allowPackageInstalls", std::nullopt), false},
        {"without rules", withMember("rules", std::nullopt), false},
        {"null rules", withMember("rules", JSONValue()), false},
        {"a Boolean as text", withMember("useSandbox", JSONValue("true")), false},
        {"a remember choice as mode", withMember("mode", JSONValue("trust_project")), false},
        {"a mode in capitals", withMember("mode", JSONValue("Ask")), false},
        {"an unlisted key", withMember("colour", JSONValue("red")), true},
        {"a rule without createdAt", withRule("createdAt", std::nullopt), false},
        {"a rule created at a fraction", withRule("createdAt", JSONValue(5.5)), false},
        {"a rule of an unknown kind", withRule("kind", JSONValue("glob")), false},
        {"a rule without id", withRule("id", std::nullopt), false},
        {"a rule whose tokens are no texts", withRule("tokens", JSONValue(JSONValue::Array{JSONValue(1)})), false},
        {"settings that are no object", JSONValue(JSONValue::Array{}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandWorkspaceSettings::fromJSON(c.json).has_value(), c.decodes) << c.name;
    EXPECT_EQ(CommandRule::fromJSON(settings.rules[1].toJSON()), settings.rules[1]);
}

// The sandbox's record carries only whether it works, which one and why not; an absent optional is
// left out, and a missing or null one reads as absent.
TEST(CommandSettings, SandboxInfoJSONLeavesAbsentOptionalsOut)
{
    const auto info = [](bool available, std::optional<std::string> kind = std::nullopt,
                         std::optional<std::string> reason = std::nullopt) {
        return SandboxInfo{available, std::move(kind), std::move(reason)};
    };
    // Whole JSON values are compared, so an unexpected "reason": null would fail here as well.
    EXPECT_EQ(info(true, "linux-bubblewrap").toJSON(), parsedJSON(R"({"available": true, "kind": "linux-bubblewrap"})"));
    EXPECT_EQ(info(true).toJSON(), parsedJSON(R"({"available": true})"));

    struct Case {
        const char* json;
        std::optional<SandboxInfo> decoded;
    };
    // Null is tolerated for the optional members only: "available" is required, and null there
    // fails the record. A value of the wrong type, such as the number 3 as a reason, also fails it
    // and is not read as absent.
    const std::vector<Case> cases{
        {R"({"available": true})", info(true)},
        {R"({"available": false, "kind": null, "reason": "missing_tool"})", info(false, std::nullopt, "missing_tool")},
        {R"({"available": true, "kind": "linux-bubblewrap", "other": 1})", info(true, "linux-bubblewrap")},
        {R"({"kind": "linux-bubblewrap"})", std::nullopt},
        {R"({"available": null})", std::nullopt},
        {R"({"available": true, "reason": 3})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = SandboxInfo::fromJSON(parsedJSON(c.json));
        // Turns the decoding result into a std::optional, so that failures and values can be
        // compared with the table in one go.
        EXPECT_EQ(decoded ? std::optional(*decoded) : std::nullopt, c.decoded) << c.json;
    }
}

// Built values carry exactly the parts given: an empty token list stays a prefix rule, and an
// optional not given is absent, never an empty text.
TEST(CommandSettings, MadeValuesCarryExactlyTheirParts)
{
    using enum CommandRuleKind;
    // The bare names `prefix` and `exact` come from the `using enum` above.
    const std::vector<std::pair<CommandRuleOption, const char*>> options{
        {CommandRuleOption::make(prefix, {}), R"({"kind": "prefix", "tokens": []})"},
        {CommandRuleOption::make(exact, {"npm", "run", "build"}), R"({"kind": "exact", "tokens": ["npm", "run", "build"]})"},
    };
    for (const auto& [option, json] : options) EXPECT_EQ(option.toJSON(), parsedJSON(json)) << json;
    EXPECT_EQ(CommandRuleOption::make(prefix, {}).kind, prefix);
    EXPECT_TRUE(CommandRuleOption::make(prefix, {}).tokens.empty());

    struct Case {
        SandboxInfo made;
        std::optional<std::string> kind, reason;
    };
    // The last case tells an empty text from an absent one: "" stays "" and does not become
    // std::nullopt.
    const std::vector<Case> cases{
        {SandboxInfo::make(true, std::nullopt, std::nullopt), std::nullopt, std::nullopt},
        {SandboxInfo::make(true, "linux-bubblewrap", std::nullopt), "linux-bubblewrap", std::nullopt},
        {SandboxInfo::make(false, std::nullopt, "missing_tool"), std::nullopt, "missing_tool"},
        {SandboxInfo::make(false, "", ""), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.made.kind, c.kind);
        EXPECT_EQ(c.made.reason, c.reason);
    }
    // Refers to the cases by position, so keep the first and third in place when adding others.
    EXPECT_TRUE(cases[0].made.available);
    EXPECT_FALSE(cases[2].made.available);
    EXPECT_EQ(cases[0].made.toJSON(), parsedJSON(R"({"available": true})"));
}

// Records that differ in any one field hash apart; equal records hash alike.
TEST(CommandSettings, HashesCoverEveryField)
{
    // Counts the different hashes in a list. The count equals the list's size only if no two
    // records collide, so one field left out of a hash makes it fall short by at least one.
    // std::hash may collide in general; what is demanded here is that these few records do not.
    const auto distinctHashes = [](const auto& records) {
        using Record = typename std::decay_t<decltype(records)>::value_type;
        std::set<std::size_t> hashes;
        for (const auto& record : records) {
            // Hashing a copy shows that the hash depends on the content and not on where the
            // record or its strings are stored.
            EXPECT_EQ(std::hash<Record>{}(record), std::hash<Record>{}(Record(record)));
            hashes.insert(std::hash<Record>{}(record));
        }
        return hashes.size();
    };

    const CommandRule rule{"a", CommandRuleKind::exact, {"ls"}, 1};
    // The other rules differ from the first in one field: id, kind, tokens, then creation time.
    const std::vector<CommandRule> rules{rule,
                                         {"b", CommandRuleKind::exact, {"ls"}, 1},
                                         {"a", CommandRuleKind::prefix, {"ls"}, 1},
                                         {"a", CommandRuleKind::exact, {"ls", "-l"}, 1},
                                         {"a", CommandRuleKind::exact, {"ls"}, 2}};
    EXPECT_EQ(distinctHashes(rules), rules.size());

    const std::vector<CommandRuleOption> options{{CommandRuleKind::exact, {"npm", "test"}},
                                                 {CommandRuleKind::prefix, {"npm", "test"}},
                                                 {CommandRuleKind::exact, {"npm"}}};
    EXPECT_EQ(distinctHashes(options), options.size());

    CommandWorkspaceSettings base("/w");
    base.rules.push_back(rule);
    // Seven equal copies: index 0 stays as it is and 1 to 6 change one field. Forgetting to change
    // one would leave two equal records and fail the count. A new field needs a larger number here
    // and its own line below.
    std::vector<CommandWorkspaceSettings> settings(7, base);
    settings[1].workspace = "/v";
    settings[2].mode = Mode::trusted;
    settings[3].useSandbox = false;
    settings[4].allowNetwork = true;
    settings[5].allowPackageInstalls = true;
    settings[6].trustAsked = true;
    // The eighth record differs from the base only by its empty rule list, which is why the base
    // was given a rule.
    settings.push_back(base);
    settings.back().rules.clear();
    EXPECT_EQ(distinctHashes(settings), settings.size());

    // The second record differs from the first, and the last from the fourth, in a single field;
    // the others mix absent and present optionals.
    const std::vector<SandboxInfo> sandboxes{{true, "linux-bubblewrap", std::nullopt},
                                             {false, "linux-bubblewrap", std::nullopt},
                                             {true, std::nullopt, std::nullopt},
                                             {false, std::nullopt, "not_working"},
                                             {false, std::nullopt, "missing_tool"}};
    EXPECT_EQ(distinctHashes(sandboxes), sandboxes.size());

    // Index 0 keeps the defaults, so the values set below have to differ from them: the switches
    // are on by default, offline is off and the managed value is "tenant".
    std::vector<CommandAdminPolicy> policies(6);
    policies[1].enabled = false;
    policies[2].autoRunAllowed = false;
    policies[3].officePythonAllowed = false;
    policies[4].offline = true;
    policies[5].managedCommands = "ask";
    EXPECT_EQ(distinctHashes(policies), policies.size());

    using Environment = std::map<std::string, std::string>;
    // Index 0 is the unchanged userDecides() plan. The eleven changes must move away from its
    // values, so network is set to false, because that plan has it on.
    std::vector<CommandRunPlan> plans(12, CommandRunPlan::userDecides());
    plans[1].effectiveMode = Mode::trusted;
    plans[2].sandboxed = true;
    plans[3].network = false;
    plans[4].autoApproval = Approval::rule;
    // An empty list of options is not the same as no list, and the hash has to tell them apart.
    plans[5].ruleOptions = std::vector<CommandRuleOption>{};
    plans[6].offerSandboxAuto = true;
    plans[7].trustOffer = TrustOffer::available;
    // Absent, empty and filled environments are three different states; plans 0, 8 and 9 cover
    // them.
    plans[8].env = Environment{};
    plans[9].env = Environment{{"UV_NO_BUILD", "1"}};
    plans[10].networkRequested = true;
    plans[11].offlineNetworkWarning = true;
    // The thirteenth plan; it differs from userDecides() in more than one field, among them the
    // approval.
    plans.push_back(CommandRunPlan::builtin());
    EXPECT_EQ(distinctHashes(plans), plans.size());
}

// The organisation's policy.

struct TenantCase {
    // The three Booleans after the record are the expected switches, in the order commands,
    // auto-run, Office Python.
    const char* name;
    std::optional<std::string> record; // none: no document
    bool enabled, autoRun, officePython;
};

TEST(CommandAdminPolicy, ReadsTheOrganisationsSwitchesStrictly)
{
    // Only a real Boolean counts; a text, a null or a record that is no object leaves the default,
    // which is on. With commands off, auto-run is off even if the record says true. Office Python
    // follows the commands switch when the record is silent about it, but an explicit true keeps
    // it on.
    const std::vector<TenantCase> cases{
        {"no record", std::nullopt, true, true, true},
        {"empty", "{}", true, true, true},
        {"not an object", "[false]", true, true, true},
        {"disabled", R"({"lokaleCommandosToegestaan": false, "lokaleCommandosAutomatischToegestaan": true})", false,
         false, false},
        {"disabled, python on", R"({"lokaleCommandosToegestaan": false, "lokaleOfficePythonToegestaan": true})", false,
         false, true},
        {"string false counts as missing", R"({"lokaleCommandosToegestaan": "false"})", true, true, true},
        {"no auto-run", R"({"lokaleCommandosAutomatischToegestaan": false})", true, false, true},
        {"null auto-run", R"({"lokaleCommandosAutomatischToegestaan": null})", true, true, true},
        {"python off", R"({"lokaleOfficePythonToegestaan": false})", true, true, false},
    };
    for (const auto& testCase : cases) {
        const auto policy =
            CommandAdminPolicy::fromTenant(testCase.record ? std::optional(parsedJSON(*testCase.record)) : std::nullopt);
        EXPECT_EQ(policy.enabled, testCase.enabled) << testCase.name;
        EXPECT_EQ(policy.autoRunAllowed, testCase.autoRun) << testCase.name;
        EXPECT_EQ(policy.officePythonAllowed, testCase.officePython) << testCase.name;
        // The record has no say in these two: offline stays false, and "tenant" is the managed
        // value that narrows nothing.
        EXPECT_FALSE(policy.offline);
        EXPECT_EQ(policy.managedCommands, "tenant");
    }
}

TEST(CommandAdminPolicy, AFailedReadNeverLiftsABan)
{
    const auto banned =
        CommandAdminPolicy::fromTenant(TenantLimits::document(parsedJSON(R"({"lokaleCommandosToegestaan": false})")), {});
    // The policy is built with no earlier one to fall back on, so the ban comes from the document
    // alone. The next steps use it as the remembered policy.
    EXPECT_FALSE(banned.enabled);

    // The failed read keeps the last policy seen, not the permissive defaults.
    EXPECT_EQ(CommandAdminPolicy::fromTenant(TenantLimits::readFailed(), banned), banned);
    // With none known, everything stays off.
    const auto unknown = CommandAdminPolicy::fromTenant(TenantLimits::readFailed(), std::nullopt);
    // This is stricter than an absent document, which gives the permissive defaults: not being
    // able to read is not taken as permission.
    EXPECT_FALSE(unknown.enabled || unknown.autoRunAllowed || unknown.officePythonAllowed);
    // No document at all is the organisation's choice: the defaults.
    EXPECT_EQ(CommandAdminPolicy::fromTenant(TenantLimits::noDocument(), banned), CommandAdminPolicy());
    // A remembered policy that was narrowed or offline comes back as the organisation's switches only.
    auto narrowed = CommandAdminPolicy(true, false, true, true).effective("ask");
    // `narrowed` carries offline and the managed value "ask". Neither may survive in the restored
    // policy, since they describe the device at an earlier moment; effective has to be applied
    // again to narrow it.
    const auto restored = CommandAdminPolicy::fromTenant(TenantLimits::readFailed(), narrowed);
    EXPECT_EQ(restored, CommandAdminPolicy(true, false, true));
}

TEST(CommandAdminPolicy, TheDevicesManagedValueNarrows)
{
    struct Case {
        std::string managed;
        bool enabled, autoRun, officePython;
    };
    const CommandAdminPolicy all;
    // Commands off with Office Python on shows that the device's value acts on the switches
    // separately.
    const auto noCommandsButPython = CommandAdminPolicy::fromTenant(
        parsedJSON(R"({"lokaleCommandosToegestaan": false, "lokaleOfficePythonToegestaan": true})"));
    // "tenant" changes nothing, "ask" takes away auto-run alone, and "disabled" takes away
    // everything, Office Python included. An unknown text, here "Ask", counts as "disabled", so a
    // mistyped value errs on the strict side. The second policy shows that no value switches on
    // what the organisation has switched off. The pointers refer to the two policies above, which
    // outlive the table.
    const std::vector<std::pair<const CommandAdminPolicy*, Case>> cases{
        {&all, {"tenant", true, true, true}},
        {&all, {"ask", true, false, true}},
        {&all, {"disabled", false, false, false}},
        {&all, {"Ask", false, false, false}}, // exact comparison
        {&noCommandsButPython, {"tenant", false, false, true}},
        {&noCommandsButPython, {"ask", false, false, true}},
        {&noCommandsButPython, {"disabled", false, false, false}},
    };
    for (const auto& [policy, expected] : cases) {
        auto offline = *policy;
        // Set on a copy, to show that effective passes the flag through and changes only the
        // switches and the managed value.
        offline.offline = true;
        const auto result = offline.effective(expected.managed);
        EXPECT_EQ(result.enabled, expected.enabled) << expected.managed;
        EXPECT_EQ(result.autoRunAllowed, expected.autoRun) << expected.managed;
        EXPECT_EQ(result.officePythonAllowed, expected.officePython) << expected.managed;
        EXPECT_TRUE(result.offline);
        EXPECT_EQ(result.managedCommands, expected.managed);
    }
    // The round trip starts from a narrowed policy, so that the managed value differs from its
    // default.
    EXPECT_EQ(CommandAdminPolicy::fromJSON(all.effective("ask").toJSON()), all.effective("ask"));
    // The constructor applies the same dependence as the record: with commands off, the true given
    // for auto-run is dropped, and Office Python, which is not given, is off as well.
    EXPECT_FALSE(CommandAdminPolicy(false, true).autoRunAllowed);
    EXPECT_FALSE(CommandAdminPolicy(false, true).officePythonAllowed);
}

// Planning.

class CommandPlanningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = temporary.path().string();
        // Gives "ls src" in the tables a folder that exists inside the workspace.
        fs::create_directories(fs::path(folder) / "src");
    }

    CommandWorkspaceSettings settings(Mode mode, std::vector<CommandRule> rules = {}) const
    {
        CommandWorkspaceSettings result(folder);
        result.mode = mode;
        // Unlike the default, so that install commands can reach the package install approval. The
        // test about a folder without that permission switches it off itself.
        result.allowPackageInstalls = true;
        result.rules = std::move(rules);
        return result;
    }

    TestSupport::TemporaryFolder temporary{"command-plan"};
    std::string folder;
};

struct PlanCase {
    // Designated initialisers must follow the order of declaration, so a new member belongs where
    // the table can name it in order. The members up to useSandbox are inputs; those after it are
    // expected results.
    const char* name;
    std::string line;
    Mode mode;
    bool withRule = false;
    bool enabled = true;
    bool autoRun = true;
    bool offline = false;
    // `sandbox` says whether one works on this device, `useSandbox` whether the folder wants it.
    // They are not equal in weight: offline, a working sandbox is used even when the folder has
    // turned it off, but without a working one the command cannot be sandboxed at all.
    bool sandbox = true;
    bool useSandbox = true;
    // Expected:
    Mode effectiveMode = Mode::ask;
    // The defaults describe the plainest asking plan: sandboxed, without network and without
    // approval. A case names only what departs from it.
    bool sandboxed = true;
    // True in the cases without a sandbox whatever the command needs, since nothing is there to
    // shut the network off.
    bool network = false;
    // Absent means that the user is asked.
    std::optional<Approval> approval{};
    // Absent means that no rules are offered; 0 means that a list is present but empty.
    std::optional<std::size_t> ruleOptions{};
    std::optional<bool> offerSandboxAuto{};
    // Set where a command needs the network and the user has to grant it. An approved package
    // install gets the network without this flag.
    bool networkRequested = false;
    bool offlineWarning = false;
    bool env = false;
};

// The mode decides what may run without asking, but a command judged safe for the workspace does
// so in trusted and sandboxAuto alike, and the runtime script even in ask mode. Rules count only
// in trusted mode: the same rule approves "npm test" there and is ignored in ask mode. When the
// policy disables commands, or sandboxAuto lacks auto-run or a sandbox for "npm test", the
// effective mode falls back to ask.
TEST_F(CommandPlanningTest, PlansByTheTableOfCases)
{
    using enum Mode;
    // Offline, the sandbox keeps the network shut, so "git pull" may run automatically in
    // sandboxAuto mode, while "git clone x" online asks because it needs the network. An offline
    // install gets neither approval nor environment. With no working sandbox even "ls src" is
    // asked about, and when offline is on as well the matching rule no longer approves and the
    // plan carries the warning. A line with a pipe cannot be split into tokens, so its list of
    // rule options is there but empty.
    const std::vector<PlanCase> cases{
        {.name = "runtime script",
         .line = "velmora-python build.py",
         .mode = ask,
         .effectiveMode = ask,
         .approval = Approval::sandboxAuto},
        {.name = "workspace-safe",
         .line = "ls src",
         .mode = trusted,
         .effectiveMode = trusted,
         .approval = Approval::workspaceSafe},
        {.name = "package install",
         .line = "npm install zod",
         .mode = ask,
         .effectiveMode = ask,
         .network = true,
         .approval = Approval::packageInstall,
         .env = true},
        {.name = "sandbox auto",
         .line = "npm test",
         .mode = sandboxAuto,
         .effectiveMode = sandboxAuto,
         .approval = Approval::sandboxAuto},
        {.name = "trusted with rule",
         .line = "npm test",
         .mode = trusted,
         .withRule = true,
         .effectiveMode = trusted,
         .approval = Approval::rule},
        {.name = "trusted with rule, no sandbox use",
         .line = "npm test",
         .mode = trusted,
         .withRule = true,
         .useSandbox = false,
         .effectiveMode = trusted,
         .sandboxed = false,
         .network = true,
         .approval = Approval::rule},
        {.name = "trusted without rule",
         .line = "npm test --watch",
         .mode = trusted,
         .effectiveMode = trusted,
         .ruleOptions = 2,
         .offerSandboxAuto = true},
        {.name = "trusted, not tokenisable",
         .line = "npm test | tee log",
         .mode = trusted,
         .effectiveMode = trusted,
         .ruleOptions = 0,
         .offerSandboxAuto = true},
        {.name = "ask", .line = "npm test", .mode = ask, .effectiveMode = ask, .offerSandboxAuto = true},
        {.name = "ask, rule not consulted",
         .line = "npm test",
         .mode = ask,
         .withRule = true,
         .effectiveMode = ask,
         .offerSandboxAuto = true},
        {.name = "network need",
         .line = "git clone x",
         .mode = sandboxAuto,
         .effectiveMode = sandboxAuto,
         .network = true,
         .networkRequested = true},
        {.name = "policy disabled", .line = "ls src", .mode = sandboxAuto, .enabled = false, .effectiveMode = ask},
        {.name = "auto-run off, safe command",
         .line = "ls src",
         .mode = sandboxAuto,
         .autoRun = false,
         .effectiveMode = sandboxAuto,
         .approval = Approval::workspaceSafe},
        {.name = "auto-run off", .line = "npm test", .mode = sandboxAuto, .autoRun = false, .effectiveMode = ask},
        {.name = "auto-run off, install",
         .line = "npm install zod",
         .mode = ask,
         .autoRun = false,
         .effectiveMode = ask,
         .network = true,
         .networkRequested = true},
        {.name = "sandbox auto, no sandbox",
         .line = "npm test",
         .mode = sandboxAuto,
         .sandbox = false,
         .effectiveMode = ask,
         .sandboxed = false,
         .network = true},
        {.name = "no sandbox, safe command",
         .line = "ls src",
         .mode = ask,
         .sandbox = false,
         .effectiveMode = ask,
         .sandboxed = false,
         .network = true},
        {.name = "offline sandbox auto",
         .line = "git pull",
         .mode = sandboxAuto,
         .offline = true,
         .effectiveMode = sandboxAuto,
         .approval = Approval::sandboxAuto},
        {.name = "offline install", .line = "npm install zod", .mode = ask, .offline = true, .effectiveMode = ask},
        {.name = "offline, sandbox off by folder",
         .line = "npm test",
         .mode = trusted,
         .withRule = true,
         .offline = true,
         .useSandbox = false,
         .effectiveMode = trusted,
         .approval = Approval::rule},
        {.name = "offline keeps rule options",
         .line = "npm test",
         .mode = trusted,
         .offline = true,
         .effectiveMode = trusted,
         .ruleOptions = 2},
        {.name = "network need drops rule options",
         .line = "git clone x",
         .mode = trusted,
         .effectiveMode = trusted,
         .network = true,
         .networkRequested = true},
        {.name = "offline without sandbox",
         .line = "npm test",
         .mode = trusted,
         .withRule = true,
         .offline = true,
         .sandbox = false,
         .effectiveMode = ask,
         .sandboxed = false,
         .network = true,
         .offlineWarning = true},
    };
    // One prefix rule, handed only to the cases with withRule; the others get an empty list.
    const std::vector<CommandRule> rules{{"r1", CommandRuleKind::prefix, {"npm", "test"}, 1}};
    for (const auto& c : cases) {
        auto folderSettings = settings(c.mode, c.withRule ? rules : std::vector<CommandRule>{});
        folderSettings.useSandbox = c.useSandbox;
        // The four Booleans are enabled, auto-run, offline and sandbox available. They share a
        // type, so a swapped pair would still compile.
        const auto plan = CommandPlanning::plan(c.line, folderSettings, c.enabled, c.autoRun, c.offline, c.sandbox);
        // The whole policy and sandbox plan alike, the policy's offline flag standing for the offline one.
        CommandAdminPolicy policy(c.enabled, c.autoRun);
        policy.offline = c.offline;
        SandboxInfo sandbox;
        sandbox.available = c.sandbox;
        // Compares whole plans, and so also covers what the lines below check only in part, such
        // as the rule options themselves.
        EXPECT_EQ(CommandPlanning::plan(c.line, folderSettings, policy, sandbox), plan) << c.name;
        EXPECT_EQ(plan.effectiveMode, c.effectiveMode) << c.name;
        EXPECT_EQ(plan.sandboxed, c.sandboxed) << c.name;
        EXPECT_EQ(plan.network, c.network) << c.name;
        EXPECT_EQ(plan.autoApproval, c.approval) << c.name;
        // Only the number of options is compared, which keeps the table free of their tokens.
        EXPECT_EQ(plan.ruleOptions ? std::optional(plan.ruleOptions->size()) : std::nullopt, c.ruleOptions) << c.name;
        // Compared as an optional: an offer is either true or absent, and false would fail. The
        // two flags below treat absent and false alike.
        EXPECT_EQ(plan.offerSandboxAuto, c.offerSandboxAuto) << c.name;
        EXPECT_EQ(plan.networkRequested.value_or(false), c.networkRequested) << c.name;
        EXPECT_EQ(plan.offlineNetworkWarning.value_or(false), c.offlineWarning) << c.name;
        EXPECT_EQ(plan.env.has_value(), c.env) << c.name;
        // plan never makes this offer itself; it is left to withTrustOffer, tested further down.
        EXPECT_FALSE(plan.trustOffer) << c.name;
    }
}

TEST_F(CommandPlanningTest, PackageInstallCarriesItsFamilysEnvironment)
{
    const auto plan = CommandPlanning::plan("pip install rich", settings(Mode::ask), true, true, false, true);
    // Stops here if there is no environment, because the next line dereferences it.
    ASSERT_TRUE(plan.env);
    // With this setting pip installs ready-built wheels only, so no package gets to run its own
    // build code during the install.
    EXPECT_EQ(plan.env->at("PIP_ONLY_BINARY"), ":all:");
    // Without the folder's permission it is a command like any other, which asks for the network.
    auto noInstalls = settings(Mode::ask);
    noInstalls.allowPackageInstalls = false;
    // Compares with true directly, so an absent flag fails too.
    EXPECT_EQ(CommandPlanning::plan("pip install rich", noInstalls, true, true, false, true).networkRequested, true);
}

TEST_F(CommandPlanningTest, TrustOfferOnlyForAnAskingPlanOfAFolderNotYetAsked)
{
    struct Case {
        const char* name;
        Mode mode;
        bool autoRun = true;
        // Set straight on the policy without going through effective, so a case with "ask" has to
        // turn autoRun off itself.
        std::string managed = "tenant";
        bool offline = false;
        bool trustAsked = false;
        bool sandbox = true;
        std::string line = "npm test";
        // Absent means that no trust offer is made.
        std::optional<TrustOffer> offer{};
        std::optional<bool> offerSandboxAuto{};
    };
    // When auto-run is off the offer names who is in the way: with the managed value "ask" it is
    // the device, with "tenant" the organisation. No offer is made when the plan is already
    // approved or requests the network, when the device is offline or has no sandbox, when the
    // folder is in sandboxAuto mode, or when it has been asked before.
    const std::vector<Case> cases{
        {.name = "available", .mode = Mode::ask, .offer = TrustOffer::available},
        {.name = "trusted folder", .mode = Mode::trusted, .offer = TrustOffer::available},
        {.name = "organisation", .mode = Mode::ask, .autoRun = false, .offer = TrustOffer::adminDisabled},
        {.name = "device", .mode = Mode::ask, .autoRun = false, .managed = "ask", .offer = TrustOffer::deviceDisabled},
        {.name = "asked before", .mode = Mode::ask, .trustAsked = true, .offerSandboxAuto = true},
        {.name = "offline", .mode = Mode::ask, .offline = true},
        {.name = "sandbox auto folder", .mode = Mode::sandboxAuto},
        {.name = "auto-approved", .mode = Mode::ask, .line = "ls src"},
        {.name = "network requested", .mode = Mode::ask, .line = "git clone x"},
        {.name = "no sandbox", .mode = Mode::ask, .sandbox = false},
    };
    for (const auto& c : cases) {
        auto folderSettings = settings(c.mode);
        folderSettings.trustAsked = c.trustAsked;
        CommandAdminPolicy policy(true, c.autoRun);
        policy.managedCommands = c.managed;
        // Runs in two steps with the same settings, offline flag and sandbox state for both; the
        // policy's auto-run switch also matches the one given to plan, so the steps judge the same
        // situation.
        const auto plan = CommandPlanning::withTrustOffer(
            CommandPlanning::plan(c.line, folderSettings, true, c.autoRun, c.offline, c.sandbox), folderSettings,
            policy, c.offline, c.sandbox);
        EXPECT_EQ(plan.trustOffer, c.offer) << c.name;
        // The two offers exclude each other. For "npm test" in ask mode plan offers sandboxAuto;
        // withTrustOffer replaces that with the trust offer, and only a folder that was asked
        // before keeps the original one.
        EXPECT_EQ(plan.offerSandboxAuto, c.offerSandboxAuto) << c.name;
    }
}

TEST(CommandRunPlan, FixedPlans)
{
    // These two plans need no settings or policy. The builtin one is approved beforehand and has
    // no network; the other has no approval, no sandbox and an open network, which leaves the
    // decision to the user.
    EXPECT_EQ(CommandRunPlan::builtin().autoApproval, Approval::builtin);
    EXPECT_FALSE(CommandRunPlan::builtin().network);
    EXPECT_FALSE(CommandRunPlan::userDecides().autoApproval);
    EXPECT_TRUE(CommandRunPlan::userDecides().network);
    EXPECT_FALSE(CommandRunPlan::userDecides().sandboxed);
}

} // namespace
