#include "ToolsIntegrations/MCPServerConfig.h"
#include "ToolsIntegrations/MCPServerInfo.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace ToolsIntegrations;

namespace {

using Fields = std::map<std::string, std::string>;

std::string failureOf(std::string_view presetID, const Fields& fields)
{
    auto config = MCPServerConfig::fromPreset(presetID, fields, "/data/memory.json");
    return config ? std::string() : config.error().message;
}

TEST(MCPPresetTest, TableLookupAndInputFields)
{
    ASSERT_EQ(MCPPreset::all().size(), 5u);
    std::vector<std::string> ids;
    for (const auto& preset : MCPPreset::all()) {
        ids.push_back(preset.id);
        EXPECT_EQ(preset.capabilities.size(), 1u) << preset.id;
        EXPECT_TRUE(preset.filesystemScopes.empty()) << preset.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"microsoft-365", "google-workspace", "nextcloud", "puppeteer", "memory"}));
    ASSERT_NE(MCPPreset::preset("memory"), nullptr);
    EXPECT_EQ(MCPPreset::preset("memory")->name, "Memory");
    EXPECT_EQ(MCPPreset::preset("Memory"), nullptr);
    EXPECT_EQ(MCPPreset::preset("memory "), nullptr);

    // The required fields in their order, then the environment names not yet listed in ascending
    // order; never the memory path.
    const std::pair<const char*, std::vector<std::string>> fields[] = {
        {"nextcloud", {"NEXTCLOUD_HOST", "NEXTCLOUD_USERNAME", "NEXTCLOUD_PASSWORD"}},
        {"google-workspace", {"GOOGLE_OAUTH_CLIENT_ID", "GOOGLE_OAUTH_CLIENT_SECRET"}},
        {"memory", {}},
        {"puppeteer", {}},
        {"microsoft-365", {}},
    };
    for (const auto& [id, expected] : fields)
        EXPECT_EQ(MCPPreset::preset(id)->inputFields(), expected) << id;
    MCPPreset own = *MCPPreset::preset("nextcloud");
    own.env = {{"B", "{B}"}, {"A", "{A}"}, {"NEXTCLOUD_HOST", "{NEXTCLOUD_HOST}"}, {"MEMORY_FILE_PATH", "x"}};
    own.requiredFields = {"NEXTCLOUD_HOST", "Z", "NEXTCLOUD_HOST"};
    EXPECT_EQ(own.inputFields(), (std::vector<std::string>{"NEXTCLOUD_HOST", "Z", "A", "B"}));
}

TEST(MCPServerInfoTest, CodingLeavesOutWhatIsAbsentAndRefusesAnUnknownStatus)
{
    MCPServerInfo info{"memory", "memory", "Memory", MCPServerInfo::Status::running, std::nullopt, std::nullopt,
                       1700000000000, std::nullopt, 2, true, 9, {"lezen"}};
    const auto json = info.toJSON();
    for (const char* key : {"error", "pid", "stoppedAt"}) EXPECT_EQ(json[key], nullptr) << key;
    EXPECT_EQ(*json["status"]->stringValue(), "running");
    EXPECT_EQ(MCPServerInfo::fromJSON(json).value(), info);
    info.pid = -7;
    info.error = "kapot";
    info.stoppedAt = 1700000005000;
    EXPECT_EQ(MCPServerInfo::fromJSON(info.toJSON()).value(), info);

    for (const auto status : {MCPServerInfo::Status::starting, MCPServerInfo::Status::running, MCPServerInfo::Status::stopped,
                              MCPServerInfo::Status::error})
        EXPECT_EQ(MCPServerInfo::fromText(MCPServerInfo::text(status)), status);
    EXPECT_EQ(MCPServerInfo::fromText("Running"), std::nullopt);
    for (const char* broken : {"paused", ""}) {
        auto changed = info.toJSON();
        changed.objectValue()->insertOrAssign("status", std::string(broken));
        EXPECT_FALSE(MCPServerInfo::fromJSON(changed).has_value()) << broken;
    }
    for (const char* key : {"id", "presetId", "name", "status", "restartCount", "enabled", "toolCount", "capabilities"}) {
        auto changed = info.toJSON();
        changed.objectValue()->erase(key);
        EXPECT_FALSE(MCPServerInfo::fromJSON(changed).has_value()) << key;
    }
}

// Equal records hash alike, so they can key sets; each field takes part.
TEST(MCPRecordsTest, HashingCoversEveryField)
{
    const auto hashOf = [](const auto& value) { return std::hash<std::decay_t<decltype(value)>>{}(value); };
    const MCPPreset preset = *MCPPreset::preset("nextcloud");
    EXPECT_EQ(hashOf(preset), hashOf(MCPPreset(preset)));
    for (const auto& change : std::vector<std::function<void(MCPPreset&)>>{
             [](MCPPreset& p) { p.id += "x"; }, [](MCPPreset& p) { p.env["NEXTCLOUD_HOST"] = "h"; },
             [](MCPPreset& p) { p.requiredFields.pop_back(); }, [](MCPPreset& p) { p.filesystemScopes.push_back("/"); }}) {
        MCPPreset other = preset;
        change(other);
        EXPECT_NE(hashOf(other), hashOf(preset));
    }

    const auto config = MCPServerConfig::fromPreset("memory", {}, "/data/memory.json").value();
    EXPECT_EQ(hashOf(config), hashOf(MCPServerConfig(config)));
    for (const auto& change : std::vector<std::function<void(MCPServerConfig&)>>{
             [](MCPServerConfig& c) { c.name += "x"; }, [](MCPServerConfig& c) { c.env["MEMORY_FILE_PATH"] = "/elders"; },
             [](MCPServerConfig& c) { c.args.push_back("--x"); }, [](MCPServerConfig& c) { c.capabilities.clear(); }}) {
        MCPServerConfig other = config;
        change(other);
        EXPECT_NE(hashOf(other), hashOf(config));
    }

    const MCPServerInfo info{"a", "memory", "Memory", MCPServerInfo::Status::running, std::nullopt, 0, std::nullopt,
                             std::nullopt, 0, true, 0, {}};
    MCPServerInfo noPid = info;
    noPid.pid.reset();
    MCPServerInfo stopped = info;
    stopped.status = MCPServerInfo::Status::stopped;
    EXPECT_EQ(hashOf(info), hashOf(MCPServerInfo(info)));
    EXPECT_NE(hashOf(noPid), hashOf(info)) << "an absent process differs from process 0";
    EXPECT_NE(hashOf(stopped), hashOf(info));

    const MCPRuntimeAvailability found{"npx", "/usr/bin/npx", std::nullopt};
    EXPECT_EQ(hashOf(found), hashOf(MCPRuntimeAvailability(found)));
    EXPECT_NE(hashOf(found), hashOf(MCPRuntimeAvailability{"npx", std::nullopt, std::nullopt}));
}

TEST(MCPServerConfigTest, MemoryPresetGetsTheApplicationsPath)
{
    auto config = MCPServerConfig::fromPreset("memory", {{"MEMORY_FILE_PATH", "/elsewhere"}}, "/data/memory.json");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(config->id, "memory");
    EXPECT_EQ(config->presetId, "memory");
    EXPECT_EQ(config->env, (EnvironmentMap{{"MEMORY_FILE_PATH", "/data/memory.json"}}));
    EXPECT_EQ(config->command, "npx");
    EXPECT_TRUE(validateLaunch(config->command, config->args, config->env, *MCPPreset::preset("memory")).has_value());
}

TEST(MCPServerConfigTest, PlaceholdersTakeTheUsersValues)
{
    auto config = MCPServerConfig::fromPreset(
        "nextcloud", {{"NEXTCLOUD_HOST", "https://cloud"}, {"NEXTCLOUD_USERNAME", "ann"}, {"NEXTCLOUD_PASSWORD", "p{w}"}}, "");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(config->env.at("NEXTCLOUD_HOST"), "https://cloud");
    EXPECT_EQ(config->env.at("NEXTCLOUD_PASSWORD"), "p{w}");
    EXPECT_EQ(config->sortedEnvironmentKeys(),
              (std::vector<std::string>{"NEXTCLOUD_HOST", "NEXTCLOUD_PASSWORD", "NEXTCLOUD_USERNAME"}));
}

TEST(MCPServerConfigTest, RefusesWhatThePresetDoesNotAllow)
{
    const Fields twoOfThree = {{"NEXTCLOUD_HOST", "h"}, {"NEXTCLOUD_USERNAME", "u"}};
    const Fields all = {{"NEXTCLOUD_HOST", "h"}, {"NEXTCLOUD_USERNAME", "u"}, {"NEXTCLOUD_PASSWORD", "p"}};
    auto withExtra = twoOfThree;
    withExtra["ZZ_UNKNOWN"] = "x";
    auto emptyPassword = twoOfThree;
    emptyPassword["NEXTCLOUD_PASSWORD"] = "";
    auto longest = all;
    longest["NEXTCLOUD_PASSWORD"] = std::string(4096, 'p');
    auto tooLong = all;
    tooLong["NEXTCLOUD_PASSWORD"] = std::string(4097, 'p');
    auto surrogatePairs = all; // 2,048 characters of two UTF-16 units each
    std::string emoji;
    for (int i = 0; i < 2049; ++i) emoji += "\U0001F600";
    surrogatePairs["NEXTCLOUD_PASSWORD"] = emoji;
    auto nul = all;
    nul["NEXTCLOUD_PASSWORD"] = std::string("a\0b", 3);

    const std::tuple<std::string, Fields, std::string> cases[] = {
        {"nextcloud", all, ""},
        {"nextcloud", twoOfThree, "Verplicht configuratieveld ontbreekt: NEXTCLOUD_PASSWORD"},
        {"nextcloud", emptyPassword, "Verplicht configuratieveld ontbreekt: NEXTCLOUD_PASSWORD"},
        {"nextcloud", withExtra, "Onbekend configuratieveld: ZZ_UNKNOWN"},
        {"puppeteer", {{"MEMORY_FILE_PATH", "/x"}}, "Onbekend configuratieveld: MEMORY_FILE_PATH"},
        {"nextcloud", longest, ""},
        {"nextcloud", tooLong, "Ongeldige waarde voor configuratieveld: NEXTCLOUD_PASSWORD"},
        {"nextcloud", surrogatePairs, "Ongeldige waarde voor configuratieveld: NEXTCLOUD_PASSWORD"},
        {"nextcloud", nul, "Ongeldige waarde voor configuratieveld: NEXTCLOUD_PASSWORD"},
        {"", {}, "Preset-ID is ongeldig."},
        {".memory", {}, "Preset-ID is ongeldig."},
        {"a/b", {}, "Preset-ID is ongeldig."},
        {std::string(129, 'a'), {}, "Preset-ID is ongeldig."},
        {std::string(128, 'a'), {}, "Deze lokale MCP-preset is niet toegestaan."},
    };
    for (const auto& [preset, fields, expected] : cases) EXPECT_EQ(failureOf(preset, fields), expected) << preset;
}

TEST(MCPServerConfigTest, LaunchValidationRulesInOrder)
{
    const MCPPreset& memory = *MCPPreset::preset("memory");
    auto withEval = memory.args;
    withEval.push_back("--eval");
    const std::vector<std::string> many(65, "-y");
    const std::tuple<std::string, std::vector<std::string>, EnvironmentMap, std::string> cases[] = {
        {"npx", memory.args, {}, ""},
        {"/usr/bin/BASH", memory.args, {}, "Shellcommando\u2019s zijn niet toegestaan voor lokale MCP."},
        {"pwsh.exe", memory.args, {}, "Shellcommando\u2019s zijn niet toegestaan voor lokale MCP."},
        {"/bin/zsh/", memory.args, {}, "Shellcommando\u2019s zijn niet toegestaan voor lokale MCP."},
        {"node", memory.args, {}, "MCP-commando wijkt af van de toegestane preset."},
        {"npx", many, {}, "MCP-argumenten zijn ongeldig."},
        {"npx", withEval, {}, "Inline scriptuitvoering is niet toegestaan voor lokale MCP."},
        {"npx", {"-y"}, {}, "MCP-argumenten wijken af van de toegestane preset."},
        {"npx", memory.args, {{"OTHER", "x"}}, "Niet-toegestane MCP-omgevingsvariabele."},
    };
    for (const auto& [command, arguments, environment, expected] : cases) {
        auto valid = validateLaunch(command, arguments, environment, memory);
        EXPECT_EQ(valid ? std::string() : valid.error().message, expected) << command;
    }
    EnvironmentMap crowded;
    for (int i = 0; i < 33; ++i) crowded["MEMORY_FILE_PATH" + std::to_string(i)] = "x";
    EXPECT_EQ(validateLaunch("npx", memory.args, crowded, memory).error().message, "Te veel MCP-omgevingsvariabelen.");
}

TEST(MCPServerConfigTest, FingerprintCoversWhatIsLaunchedAndApprovalFollowsIt)
{
    const auto base = MCPServerConfig::fromPreset("memory", {}, "/data/memory.json").value();
    const std::string fingerprint = base.fingerprint();
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto renamed = base;
    renamed.id = "other";
    renamed.name = "Other";
    EXPECT_EQ(renamed.fingerprint(), fingerprint);

    const auto changed = [&](auto change) {
        auto config = base;
        change(config);
        return config.fingerprint() != fingerprint;
    };
    EXPECT_TRUE(changed([](MCPServerConfig& c) { c.args.back() += "x"; }));
    EXPECT_TRUE(changed([](MCPServerConfig& c) { std::swap(c.args[0], c.args[1]); }));
    EXPECT_TRUE(changed([](MCPServerConfig& c) { c.env["MEMORY_FILE_PATH"] = "/other"; }));
    EXPECT_TRUE(changed([](MCPServerConfig& c) { c.filesystemScopes.push_back("/home"); }));
    EXPECT_TRUE(changed([](MCPServerConfig& c) { c.capabilities.push_back("more"); }));
    EXPECT_TRUE(changed([](MCPServerConfig& c) { c.command = "npx2"; }));

    StoredMCPServer stored{base, "2026-01-01T00:00:00Z", fingerprint, true};
    EXPECT_TRUE(stored.isApproved());
    stored.config.id = "renamed";
    EXPECT_TRUE(stored.isApproved());
    stored.config.env["MEMORY_FILE_PATH"] = "/other";
    EXPECT_FALSE(stored.isApproved());
    EXPECT_FALSE((StoredMCPServer{base, "", fingerprint, true}.isApproved()));
    auto orphan = base;
    orphan.presetId = "gone";
    EXPECT_FALSE((StoredMCPServer{orphan, "2026-01-01T00:00:00Z", orphan.fingerprint(), true}.isApproved()));
}

TEST(MCPServerConfigTest, StoredRecordsRoundTripAndRefuseMissingKeys)
{
    const auto config = MCPServerConfig::fromPreset("memory", {}, "/data/memory.json").value();
    const StoredMCPServerList list{3, {{config, "2026-01-01T00:00:00Z", config.fingerprint(), false}}};
    EXPECT_EQ(StoredMCPServerList::fromJSON(list.toJSON()).value(), list);

    for (const char* key : {"id", "presetId", "name", "command", "args", "env", "filesystemScopes", "capabilities"}) {
        auto json = config.toJSON();
        json.objectValue()->erase(key);
        EXPECT_FALSE(MCPServerConfig::fromJSON(json).has_value()) << key;
    }
}

} // namespace
