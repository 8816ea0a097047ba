// The AI-policy rules as tables: dotted keys and pruning, the check before a save, the role
// switches mirrored into the older stores, locked fields and the policy screen's target rules.

#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Policy/FeatureSwitches.h"

#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = PolicyMap;

// Takes the members by value and moves them on, so a caller can pass a braced list or a finished
// map.
AnyValue map(M members) { return AnyValue(std::move(members)); }
M policyWithTheme(M theme) { return M{{"alertThemes", AnyValue::array({map(std::move(theme))})}}; }
// Builds the smallest theme the policy check accepts: an id and a name. The table's "no action"
// case shows that such a theme is valid, so a rejected case built on it fails because of what
// `extra` or the name brought in.
M theme(std::string name, M extra = {})
{
    M made{{"id", AnyValue("T1")}, {"name", AnyValue(std::move(name))}};
    // insert_or_assign lets `extra` replace a default. A plain insert would keep "T1" for every
    // theme in the 50 and 51 lists, and the repeated id would make both invalid.
    for (auto& [key, value] : extra) made.insert_or_assign(key, value);
    return made;
}
// The index makes each text different: strings(3, "w") gives w0, w1 and w2. The 1000 and 1001
// keyword cases therefore hold that many distinct words.
AnyValue strings(std::size_t count, const std::string& text)
{
    AnyValue::Array list;
    for (std::size_t index = 0; index < count; ++index) list.emplace_back(text + std::to_string(index));
    return AnyValue(std::move(list));
}
// The bounds are AnyValue so that the table can pass whole numbers as well as 8.5. One day is
// enough to reach the check on the hours.
M hours(AnyValue from, AnyValue to)
{
    return M{{"availability", map({{"toegangsuren", map({{"maandag", map({{"van", from}, {"tot", to}})}})}})}};
}

// Runs one table through isValidAiPolicy. Most limits appear as a pair, the last accepted value
// and the first refused one, so moving a limit by one breaks a named case.
TEST(AiPolicyRules, ThePolicyCheckBeforeEverySave)
{
    // The key must already hold an array here, because the loop below appends through the pointer
    // that arrayValue() gives.
    M fiftyThemes{{"alertThemes", AnyValue(AnyValue::Array{})}};
    // Taken while the list is still empty; the loop then fills the two lists separately.
    M fiftyOne = fiftyThemes;
    for (int index = 0; index < 51; ++index) {
        // Each theme gets its own id, T0 to T50, so the number of themes is the one thing that can
        // make the longer list invalid.
        auto entry = map(theme("Thema", {{"id", AnyValue("T" + std::to_string(index))}}));
        // Indexes 0 to 49 go into both lists and index 50 into the second alone, which gives 50
        // and 51 themes.
        if (index < 50) fiftyThemes["alertThemes"].arrayValue()->push_back(entry);
        fiftyOne["alertThemes"].arrayValue()->push_back(entry);
    }
    // Both themes keep the default id "T1" while their names differ, so the shared id is the
    // reason for the refusal.
    M twoSameIDs{{"alertThemes", AnyValue::array({map(theme("A")), map(theme("B"))})}};
    // Two rows fix how a name is measured. 200 times "é" is 400 bytes in UTF-8 and still passes,
    // so the limit of 200 does not count bytes. One blank, 199 letters and one blank make 201 and
    // fail, although the trimmed name would fit, so the length is taken before trimming.
    const struct {
        const char* name;
        // Some wrongly typed values are refused and others are passed over: a limit given as text
        // or Boolean fails, while keywords as one text, a prompt that is a number, hours stored as
        // an array and a theme that is no map all pass.
        M policy;
        bool valid;
    } cases[] = {
        {"empty policy", {}, true},
        {"limit 0", {{"contextLimit", AnyValue(0)}}, true},
        {"limit 2.0", {{"outputLimit", AnyValue(2.0)}}, true},
        {"fractional limit", {{"contextLimit", AnyValue(2.5)}}, false},
        {"negative limit", {{"sessionLimit", AnyValue(-1)}}, false},
        {"Boolean limit", {{"contextTokenLimit", AnyValue(true)}}, false},
        {"infinite limit", {{"maxSessionDurationMinutes", AnyValue(std::numeric_limits<double>::infinity())}}, false},
        {"text limit", {{"contextLimit", AnyValue("4000")}}, false},
        {"hours 8-8", hours(8, 8), true},
        {"hours 0-24", hours(0, 24), true},
        {"hours to 25", hours(0, 25), false},
        {"hours from -1", hours(-1, 5), false},
        {"hours 18-9", hours(18, 9), false},
        {"half hour", hours(8.5, 15), false},
        {"day as text", {{"availability", map({{"toegangsuren", map({{"maandag", AnyValue("8-15")}})}})}}, false},
        {"hours as array", {{"availability", map({{"toegangsuren", AnyValue::array({AnyValue(1)})}})}}, true},
        {"50 themes", fiftyThemes, true},
        {"51 themes", fiftyOne, false},
        {"a non-map theme counts as none", {{"alertThemes", AnyValue::array({AnyValue(3)})}}, true},
        {"two themes one id", twoSameIDs, false},
        {"theme without id", policyWithTheme({{"name", AnyValue("A")}}), false},
        {"name of 200 units", policyWithTheme(theme(std::string(200, 'x'))), true},
        {"name of 201 units", policyWithTheme(theme(std::string(201, 'x'))), false},
        {"200 units of two-byte letters", policyWithTheme(theme([] { std::string s; for (int i = 0; i < 200; ++i) s += "é"; return s; }())), true},
        {"name of blanks", policyWithTheme(theme("   ")), false},
        {"padded to 201", policyWithTheme(theme(" " + std::string(199, 'x') + " ")), false},
        {"no action", policyWithTheme(theme("A")), true},
        {"block", policyWithTheme(theme("A", {{"action", AnyValue("blokkeren")}})), true},
        {"unknown action", policyWithTheme(theme("A", {{"action", AnyValue("wissen")}})), false},
        {"retention 1", policyWithTheme(theme("A", {{"retentionDays", AnyValue(1)}})), true},
        {"retention 365", policyWithTheme(theme("A", {{"retentionDays", AnyValue(365)}})), true},
        {"retention 0", policyWithTheme(theme("A", {{"retentionDays", AnyValue(0)}})), false},
        {"retention 366", policyWithTheme(theme("A", {{"retentionDays", AnyValue(366)}})), false},
        {"1000 keywords", policyWithTheme(theme("A", {{"keywords", strings(1000, "w")}})), true},
        {"1001 keywords", policyWithTheme(theme("A", {{"keywords", strings(1001, "w")}})), false},
        {"keywords as one text", policyWithTheme(theme("A", {{"keywords", AnyValue("a,b")}})), true},
        {"recipient", policyWithTheme(theme("A", {{"recipients", AnyValue::array({AnyValue("zorg@school.nl")})}})), true},
        {"recipient with a space", policyWithTheme(theme("A", {{"recipients", AnyValue::array({AnyValue("zorg @school.nl")})}})), false},
        {"recipient without @", policyWithTheme(theme("A", {{"recipients", AnyValue::array({AnyValue("zorg")})}})), false},
        {"prompt of 20000 units", {{"additionalSystemPrompt", AnyValue(std::string(20000, 'p'))}}, true},
        {"prompt of 20001 units", {{"additionalSystemPrompt", AnyValue(std::string(20001, 'p'))}}, false},
        {"prompt as number", {{"additionalSystemPrompt", AnyValue(7)}}, true},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the name tells
    // which one failed.
    for (const auto& entry : cases) EXPECT_EQ(isValidAiPolicy(entry.policy), entry.valid) << entry.name;
}

TEST(AiPolicyRules, KeywordsAndNewThemes)
{
    // The text splits into "pesten", an empty piece, "Pesten" and "pesten" again. Blanks and the
    // newline are trimmed, the empty piece is dropped and the repeat is skipped. Comparison is by
    // exact case, so "Pesten" stays.
    EXPECT_EQ(keywordList("  pesten , ,Pesten,pesten\n"), (std::vector<std::string>{"pesten", "Pesten"}));
    EXPECT_EQ(keywordList(""), std::vector<std::string>{});
    // The set carries over between calls: what one list kept, the next one skips.
    std::set<std::string, std::less<>> seen{"al"};
    // "al" was in the set beforehand, the empty text is dropped and the second "nieuw" is a
    // repeat, which leaves two of the five, in their given order.
    EXPECT_EQ(uniqueNonEmpty({"al", "", "nieuw", "Nieuw", "nieuw"}, seen), (std::vector<std::string>{"nieuw", "Nieuw"}));
    EXPECT_EQ(uniqueNonEmpty({"nieuw", "later"}, seen), std::vector<std::string>{"later"});
    // The four are "al", "nieuw", "Nieuw" and "later". The empty text was not recorded, or the
    // size would be five.
    EXPECT_EQ(seen.size(), 4u);
    const auto made = newAlertTheme();
    // Pins the number of members a new theme starts with, so adding or removing a default field
    // needs a change here too.
    EXPECT_EQ(made.size(), 11u);
    const auto* id = made.at("id").stringValue();
    // Must stop the test on a missing or non-text id, since the lines below dereference the
    // pointer.
    ASSERT_TRUE(id);
    // 36 is the length of a UUID with hyphens and without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(id->size(), 36u);
    // Equal to its own upper-case form, so the id holds no lower-case letters.
    EXPECT_EQ(*id, QString::fromStdString(*id).toUpper().toStdString());
    // Two calls must give different ids, because a policy with two themes under one id is refused.
    EXPECT_NE(*id, *newAlertTheme().at("id").stringValue());
    EXPECT_FALSE(isValidAiPolicy(policyWithTheme(made))) << "a new theme needs its name first";
}

TEST(AiPolicyRules, TheRetentionFieldShowsWhateverIsStored)
{
    // A stored value the field cannot show as a number must still be shown, since it blocks saving.
    struct Case {
        // nullopt stands for a missing key, which shows the default "90". That differs from a
        // stored empty text, which shows as empty.
        std::optional<AnyValue> stored;
        const char* shown;
    };
    const std::vector<Case> cases{
        {std::nullopt, "90"}, {AnyValue(30), "30"}, {AnyValue("30 dagen"), "30 dagen"},
        {AnyValue(""), ""}, {AnyValue(30.5), "30.5"}, {AnyValue(true), "true"},
    };
    for (const auto& [stored, shown] : cases) {
        PolicyMap theme = newAlertTheme();
        // A new theme already has retentionDays, so it is removed first; otherwise the nullopt
        // case would test the stored default and not the missing key.
        theme.erase("retentionDays");
        if (stored) theme["retentionDays"] = *stored;
        EXPECT_EQ(retentionText(theme), shown);
    }
}

// Decoding is tested first as all or nothing, then the filling of a theme from one preset,
// compared with an empty theme.
TEST(AiPolicyRules, AlertPresetsDecodeWholeOrNotAtAllAndFillACombinedTheme)
{
    struct Case {
        const char* json;
        // nullopt means that decoding must fail. Zero means that it succeeds with an empty list,
        // as for "[]".
        std::optional<std::size_t> count;
    };
    // The refused texts are a preset without severity, an id that is a number, an object where the
    // list belongs, and text that is not JSON.
    const std::vector<Case> cases{
        {R"([{"id":"a","nameKey":"N","summaryInstructionKey":"S","keywords":"x, y","action":"blokkeren","severity":"hoog"}])", 1},
        {"[]", 0},
        {R"([{"id":"a","nameKey":"N","summaryInstructionKey":"S","keywords":"x","action":"blokkeren"}])", std::nullopt},
        {R"([{"id":1,"nameKey":"N","summaryInstructionKey":"S","keywords":"x","action":"a","severity":"b"}])", std::nullopt},
        {R"({"id":"a"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto decoded = decodeAlertPresets(entry.json);
        // ASSERT, because the size check below reads entry.count, which has a value just when both
        // sides agree that decoding succeeded.
        ASSERT_EQ(decoded.has_value(), entry.count.has_value()) << entry.json;
        if (decoded) {
            EXPECT_EQ(decoded->size(), *entry.count);
        }
    }
    // The keyword text has a repeat, a stray blank and a trailing comma, so the theme's list of
    // two words shows that it is cleaned in the same way as typed keywords.
    const NativeAiAlertPreset preset{"pesten", "N", "S", "pesten, gepest, pesten , ", "signaleren", "hoog"};
    // The name and the instruction come from the two texts passed in. The preset's own "N" and "S"
    // are keys and must not end up in the theme.
    const auto theme = presetAlertTheme(preset, "Pesten", "Vat samen");
    const auto empty = newAlertTheme();
    EXPECT_EQ(theme.at("name"), AnyValue("Pesten"));
    EXPECT_EQ(theme.at("keywords"), AnyValue::array({AnyValue("pesten"), AnyValue("gepest")}));
    EXPECT_EQ(theme.at("action"), AnyValue("signaleren"));
    EXPECT_EQ(theme.at("severity"), AnyValue("hoog"));
    EXPECT_EQ(theme.at("detectionMode"), AnyValue("hybride")) << "an empty theme has keywords";
    EXPECT_EQ(empty.at("detectionMode"), AnyValue("keywords"));
    EXPECT_EQ(theme.at("summaryInstruction"), AnyValue("Vat samen"));
    // A preset carries none of these four fields, so they must keep the values of a new theme.
    for (const char* kept : {"enabled", "recipients", "notificationChannels", "retentionDays"}) EXPECT_EQ(theme.at(kept), empty.at(kept)) << kept;
    // The theme gets an id of its own, and the preset's "pesten" is not reused; the same preset
    // can then be added twice without a clash of ids.
    EXPECT_NE(theme.at("id"), empty.at("id"));
}

// Covers reading by dotted key, writing with removal of emptied maps, the path writer beneath it,
// and the question whether a policy decides anything itself.
TEST(AiPolicyRules, DottedKeysReadAndWriteWithPruning)
{
    const M disabled{{"enabled", AnyValue(true)}, {"availability", map({{"mode", AnyValue("disabled")}})}};
    EXPECT_EQ(policyFieldState(disabled, "enabled"), AnyValue(false)) << "the mode decides";
    // "inherit" decides nothing, so the stored flag counts again, unlike "disabled" above.
    const M inherit{{"enabled", AnyValue(true)}, {"availability", map({{"mode", AnyValue("inherit")}})}};
    EXPECT_EQ(policyFieldState(inherit, "enabled"), AnyValue(true));
    // The path meets an array where it needs a map. That reads as not set and is no error.
    EXPECT_EQ(policyFieldState({{"features", AnyValue::array({})}}, "features.x"), std::nullopt);
    // Empty pieces between the dots are skipped, so ".a..b." is read as "a.b".
    EXPECT_EQ(policyFieldState({{"a", map({{"b", AnyValue(1)}})}}, ".a..b."), AnyValue(1));

    // Writing nullopt removes the value. The features map is then empty and goes as well, so no
    // empty shell stays in the saved policy.
    EXPECT_EQ(settingPolicyValue({{"features", map({{"x", AnyValue(true)}})}}, "features.x", std::nullopt), M{});
    // Clearing "enabled" must also clear the availability mode. If "disabled" stayed behind, the
    // field would still read as false, since the mode outranks the flag.
    EXPECT_EQ(settingPolicyValue({{"enabled", AnyValue(false)}, {"availability", map({{"mode", AnyValue("disabled")}})}},
                                 "enabled", std::nullopt),
              M{});
    // Writing the field sets both the flag and the mode, which keeps the two in step for the read
    // that prefers the mode.
    EXPECT_EQ(settingPolicyValue({}, "enabled", AnyValue(true)),
              (M{{"enabled", AnyValue(true)}, {"availability", map({{"mode", AnyValue("enabled")}})}}));
    // A plain value that stands in the way of the path is replaced by a map, so the old text
    // "text" is lost.
    EXPECT_EQ(settingPolicyValue({{"a", AnyValue("text")}}, "a.b", AnyValue(1)), (M{{"a", map({{"b", AnyValue(1)}})}}));
    // A key of dots alone has no pieces, so there is nowhere to write and the policy comes back
    // unchanged.
    EXPECT_EQ(settingPolicyValue({{"a", AnyValue(1)}}, "...", AnyValue(2)), (M{{"a", AnyValue(1)}}));
    // The path writer from a later piece on: the pieces before `position` are not walked.
    const std::vector<std::string> pieces{"x", "b", "c"};
    // Starting at position 1, the path is b, then c; "x" does not appear in the result.
    EXPECT_EQ(settingPolicyPath({}, pieces, 1, AnyValue(5)), (M{{"b", map({{"c", AnyValue(5)}})}}));
    // Removing c empties b, which is pruned, while its neighbour d is left alone.
    EXPECT_EQ(settingPolicyPath({{"b", map({{"c", AnyValue(5)}})}, {"d", AnyValue(1)}}, pieces, 1, std::nullopt), (M{{"d", AnyValue(1)}}));
    EXPECT_EQ(settingPolicyPath({{"d", AnyValue(1)}}, pieces, 3, AnyValue(2)), (M{{"d", AnyValue(1)}})) << "past the end";

    const struct {
        const char* name;
        M policy;
        // True when the policy counts as deciding something at its own level. A null limit and a
        // switch set to false do count; closed mode set to false, an empty prompt, an empty list
        // and a null tool do not.
        bool own;
    } overrides[] = {
        {"enabled false", {{"enabled", AnyValue(false)}}, true},
        {"null limit", {{"contextLimit", AnyValue(nullptr)}}, true},
        {"switch off", {{"features", map({{"x", AnyValue(false)}})}}, true},
        {"empty features", {{"features", map({})}}, false},
        {"closed mode off", {{"geslotenModus", AnyValue(false)}}, false},
        {"empty prompt", {{"additionalSystemPrompt", AnyValue("")}}, false},
        {"no themes", {{"alertThemes", AnyValue::array({})}}, false},
        {"null tools", {{"toolSettings", map({{"web", AnyValue(nullptr)}})}}, false},
    };
    for (const auto& entry : overrides) EXPECT_EQ(aiPolicyHasOverride(entry.policy), entry.own) << entry.name;
}

// Follows the role switches in both directions: read from the older stores when the policy has
// none, and written back to them as flat limits or pupil fields.
TEST(AiPolicyRules, RoleSwitchesAndTheOlderStores)
{
    NativeAiPolicyTarget tenant{"tenant", "demoschool", "Demoschool",
                          {{"_nativeLimits", map({{"medewerkerMcpToegang", AnyValue("niet-toegestaan")}})}}};
    EXPECT_EQ(effectiveFeatureSwitches(tenant), (M{{"medewerkerFeatures", map({{"mcpAllowed", AnyValue(false)}})}}));
    // Now the policy has its own value. It must win over the older limit, which still says
    // "niet-toegestaan".
    tenant.data["aiPolicy"] = map({{"medewerkerFeatures", map({{"mcpAllowed", AnyValue(true)}})}});
    EXPECT_EQ(effectiveFeatureSwitches(tenant), (M{{"medewerkerFeatures", map({{"mcpAllowed", AnyValue(true)}})}}));
    // The same key under _nativeLimits gives nothing for a school; the fallback shown above is for
    // the organisation.
    NativeAiPolicyTarget school{"school", "s", "S", {{"_nativeLimits", map({{"medewerkerMcpToegang", AnyValue(false)}})}}};
    EXPECT_EQ(effectiveFeatureSwitches(school), M{});
    // "standaard" means that the pupil has no choice of its own, so no switch comes out.
    NativeAiPolicyTarget pupil{"leerling", "p", "P", {{"spraakChatToegang", AnyValue("standaard")}}};
    EXPECT_EQ(effectiveFeatureSwitches(pupil), M{});

    const M onlyMcp{{"leerlingFeatures", map({{"mcpAllowed", AnyValue(false)}})}};
    EXPECT_EQ(flatFeatureLimits(onlyMcp), (M{{"leerlingMcpToegang", AnyValue(false)}}));
    // One null entry in the role map is enough to hold back the whole map: the valid mcpAllowed is
    // not written either.
    EXPECT_EQ(flatFeatureLimits({{"leerlingFeatures", map({{"mcpAllowed", AnyValue(false)}, {"x", AnyValue(nullptr)}})}}), M{});
    // A switch set back to inherit is deleted from the limits record, else loading brings it back.
    EXPECT_EQ(withdrawnFlatFeatureKeys(onlyMcp, {}), std::vector<std::string>{"leerlingMcpToegang"});
    // Nothing is withdrawn when the switch is still set after the change.
    EXPECT_EQ(withdrawnFlatFeatureKeys(onlyMcp, onlyMcp), std::vector<std::string>{});

    const M chosen{{"leerlingFeatures", map({{"spraakChatAllowed", AnyValue(true)}})}};
    // The record still holds mcpAllowed, which the new choice no longer has; that is what makes it
    // a switch to reset.
    const M record{{"aiPolicy", map({{"leerlingFeatures", map({{"mcpAllowed", AnyValue(false)}})}})}};
    // A chosen true becomes "toegestaan". mcpAllowed is in the record but not chosen, so it is
    // written as "standaard" and the old field does not keep its former value.
    EXPECT_EQ(pupilAccessFields(chosen, record),
              (M{{"spraakChatToegang", AnyValue("toegestaan")}, {"mcpToegang", AnyValue("standaard")}}))
        << "a switch never set and absent from the record gives nothing";
    // An older access field in the record is enough to cause the reset, even when the record has
    // no policy at all.
    EXPECT_EQ(pupilAccessFields({}, {{"documentenMakenToegang", AnyValue("toegestaan")}}),
              (M{{"documentenMakenToegang", AnyValue("standaard")}}));
}

// Each row asks whether one key may be edited, given the level's own policy and those above it.
TEST(AiPolicyRules, FieldsLockedByTheLevelOrALevelAbove)
{
    const M closed{{"geslotenModus", AnyValue(true)}};
    const M featureOff{{"features", map({{"mcpAllowed", AnyValue(false)}})}};
    const M pupilsOff{{"leerlingFeatures", map({{"mcpAllowed", AnyValue(false)}})}};
    const M staffOff{{"medewerkerFeatures", map({{"mcpAllowed", AnyValue(false)}})}};
    const struct {
        const char* name;
        // A level's own block locks what depends on it but not the switch itself:
        // features.mcpAllowed and geslotenModus stay editable at their own level, or the block
        // could not be lifted there.
        M own;
        // A general feature block above locks the role maps and the tool of the same name. A block
        // in one role map locks that role and the general feature, but leaves the other role free.
        std::vector<M> above;
        const char* key;
        bool locked;
    } cases[] = {
        {"own closed mode leaves its own switch", closed, {}, "geslotenModus", false},
        {"closed mode above", {}, {closed}, "geslotenModus", true},
        {"closed mode above: limits stay", {}, {closed}, "contextLimit", false},
        {"closed mode above: tools", {}, {closed}, "toolSettings.web", true},
        {"closed mode above: pupil switches", {}, {closed}, "leerlingFeatures.mcpAllowed", true},
        {"own closed mode: own features", closed, {}, "features.mcpAllowed", true},
        {"features off above: features", {}, {featureOff}, "features.mcpAllowed", true},
        {"features off above: staff", {}, {featureOff}, "medewerkerFeatures.mcpAllowed", true},
        {"features off above: tool", {}, {featureOff}, "toolSettings.mcpAllowed", true},
        {"own features off: role map", featureOff, {}, "leerlingFeatures.mcpAllowed", true},
        {"own features off: not the feature itself", featureOff, {}, "features.mcpAllowed", false},
        {"pupils off above: pupil", {}, {pupilsOff}, "leerlingFeatures.mcpAllowed", true},
        {"pupils off above: features", {}, {pupilsOff}, "features.mcpAllowed", true},
        {"pupils off above: not staff", {}, {pupilsOff}, "medewerkerFeatures.mcpAllowed", false},
        {"staff off above: staff", {}, {staffOff}, "medewerkerFeatures.mcpAllowed", true},
        {"staff off above: not pupils", {}, {staffOff}, "leerlingFeatures.mcpAllowed", false},
        {"hidden tool above", {}, {{{"toolSettings", map({{"web", AnyValue("hidden")}})}}}, "toolSettings.web", true},
        {"disabled tool above", {}, {{{"toolSettings", map({{"web", AnyValue("disabled")}})}}}, "toolSettings.web", true},
        {"auto tool above", {}, {{{"toolSettings", map({{"web", AnyValue("auto")}})}}}, "toolSettings.web", false},
        {"another switch", {}, {featureOff}, "features.spraakChatAllowed", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(policyFieldLocked(entry.own, entry.above, entry.key), entry.locked) << entry.name;
}

// The search ignores letter case by the given locale's rules: in Turkish "I" pairs with a dotless
// "ı" and "İ" with "i", elsewhere "I" pairs with "i".
TEST(AiPolicyRules, TheSearchIgnoresLetterCaseByTheLocalesRules)
{
    // The ids matter too. "iris" finds nothing in Turkish although one target has exactly that id,
    // so the search looks at the title and not at the id.
    const std::vector<NativeAiPolicyTarget> targets{
        {"groep", "isik", "IŞIK", {}},
        {"groep", "izmir", "İzmir", {}},
        {"leerling", "iris", "Iris", {}},
    };
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    const struct {
        const char* query;
        // A reference to one of the two locales above, which outlive the table.
        const QLocale& locale;
        std::vector<std::string> found;
    } cases[] = {
        {"ışık", turkish, {"isik"}},
        {"izmir", turkish, {"izmir"}},
        {"iris", turkish, {}},
        {"IRIS", dutch, {"iris"}},
        {"ışık", dutch, {}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> found;
        // The locale is passed in, so this test need not change the default one.
        for (const auto& target : visibleTargets(targets, test.query, {"admin"}, test.locale)) found.push_back(target.sourceID);
        EXPECT_EQ(found, test.found) << test.query << " " << test.locale.name().toStdString();
    }
}

TEST(AiPolicyRules, TargetsShownAndTheLevelsAboveThem)
{
    // The last part of the path, klas-1a, is the sourceID of the group in the list; that is how
    // the pupil's home group is found.
    const DesktopCore::DocumentReference homeGroup{"demoschool", "groepen/klas-1a"};
    const M tenantPolicy{{"features", map({{"mcpAllowed", AnyValue(false)}})}};
    // The checks below use positions in this list: 0 organisation, 1 school, 2 and 3 groups, 4 a
    // pupil with a home group, 5 a pupil without one. Keep the order when adding rows.
    const std::vector<NativeAiPolicyTarget> targets{
        {"tenant", "demoschool", "Demoschool", {{"aiPolicy", map(tenantPolicy)}}},
        {"school", "hoofdlocatie", "Hoofdlocatie", {{"docentAiPolicy", map({{"x", AnyValue(1)}})}}},
        {"groep", "klas-1a", "Klas 1A", {}},
        {"groep", "klas-1b", "Klas 1B", {}},
        {"leerling", "amira", "Amira Bakker", {{"stamgroep", AnyValue(homeGroup)}}},
        {"leerling", "bram", "Bram de Vries", {}},
    };
    // Six targets less the organisation row. A query of blanks filters nothing.
    EXPECT_EQ(visibleTargets(targets, "  ", {"admin"}).size(), 5u) << "no organisation row without badmin or super";
    EXPECT_EQ(visibleTargets(targets, "", {"badmin"}).size(), 6u);
    // The query is trimmed and matched without regard to case, so " klas " finds both groups, in
    // list order.
    const auto found = visibleTargets(targets, " klas ", {"super"});
    // Stops here if the count is wrong, since front() on an empty result is undefined.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.front().sourceID, "klas-1a");
    EXPECT_TRUE(visibleTargets(targets, "zzz", {"super"}).empty());

    // Each level above adds two policies, also where the target has stored one or none of them.
    // That gives 0 for the organisation, 2 for the school, 4 for a group and 6 for a pupil with a
    // known home group.
    EXPECT_EQ(ancestorPolicies(targets, targets[0]).size(), 0u);
    EXPECT_EQ(ancestorPolicies(targets, targets[1]).size(), 2u);
    EXPECT_EQ(ancestorPolicies(targets, targets[2]).size(), 4u) << "never another group";
    EXPECT_EQ(ancestorPolicies(targets, targets[4]).size(), 6u) << "the home group too";
    EXPECT_EQ(ancestorPolicies(targets, targets[5]).size(), 4u);
    const auto above = ancestorPolicies(targets, targets[4]);
    // The order runs from the top down: the organisation's aiPolicy comes first.
    EXPECT_EQ(above[0], tenantPolicy);
    // Position 3 is the second policy of the second level, here the school's docentAiPolicy. Code
    // that counts on these positions breaks if a level without policies is skipped.
    EXPECT_EQ(above[3], (M{{"x", AnyValue(1)}}));
    // This works because ancestorPolicies gets the full list. With the list from visibleTargets an
    // admin would lose the organisation's block.
    EXPECT_TRUE(policyFieldLocked({}, above, "leerlingFeatures.mcpAllowed")) << "the hidden organisation still locks";
}

TEST(AiPolicyRules, TheSideListsSectionsAndItsSearch)
{
    // The last row has the kind "Groep" with a capital and a title that matches "klas 1a". It is
    // in none of the expected sections, so kinds are compared exactly.
    const std::vector<NativeAiPolicyTarget> targets{{"tenant", "t", "Ignored title", {}}, {"school", "s", "Hoofdlocatie", {}},
                                              {"groep", "g1", "Klas 1A", {}},       {"groep", "g2", "Klas 2B", {}},
                                              {"leerling", "p1", "Émile Àlvarez", {}}, {"Groep", "x", "Klas 1A", {}}};
    using S = PolicyTargetSection;
    // The numbers are positions in `targets`, not copies of the rows. This section is expected for
    // every query, so its rows are not filtered by the search.
    const S all{"ADMIN.POLICY_COMMON.ENVIRONMENT", {0, 1}};
    const struct {
        const char* what;
        // The flag changes the heading of the first section; the rows expected under it are 0 and
        // 1 either way.
        bool includeTenant;
        std::string query;
        // A group or pupil section with no match is left out altogether, heading included.
        std::vector<S> sections;
    } cases[] = {
        {"nothing typed", true, "", {all, {"ADMIN.POLICY_COMMON.GROUPS", {2, 3}}, {"ADMIN.POLICY_COMMON.STUDENTS", {4}}}},
        {"spaces only", true, " \t ", {all, {"ADMIN.POLICY_COMMON.GROUPS", {2, 3}}, {"ADMIN.POLICY_COMMON.STUDENTS", {4}}}},
        {"a word with spaces, any case", true, "  kLaS 1a ", {all, {"ADMIN.POLICY_COMMON.GROUPS", {2}}}},
        {"accents count", true, "emile", {all}},
        {"accents in any case", true, "éMILE", {all, {"ADMIN.POLICY_COMMON.STUDENTS", {4}}}},
        {"nothing matches", true, "zzz", {all}},
        {"without the environment the school heads the first section", false, "", {{"ADMIN.POLICY_COMMON.SCHOOL", {0, 1}},
                                                                                 {"ADMIN.POLICY_COMMON.GROUPS", {2, 3}},
                                                                                 {"ADMIN.POLICY_COMMON.STUDENTS", {4}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(policyTargetSections(targets, c.includeTenant, c.query), c.sections) << c.what;
    EXPECT_EQ(policyTargetSections({}, true, "x"), (std::vector<S>{{"ADMIN.POLICY_COMMON.ENVIRONMENT", {}}})) << "the heading stays";
    // Letter case by the user's locale: in Turkish a capital I is the dotless ı, not i.
    const std::vector<NativeAiPolicyTarget> turkish{{"school", "s", "Okul", {}}, {"leerling", "p1", "IŞIK", {}}, {"leerling", "p2", "Irmak", {}}};
    // A default-constructed QLocale holds the current default, kept here so that it can be put
    // back.
    const QLocale before;
    // policyTargetSections is given no locale, so the default must change for this check. That
    // setting holds for the whole process.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const auto dotless = policyTargetSections(turkish, false, "ışık");
    const auto dotted = policyTargetSections(turkish, false, "işik");
    // Put back before the checks, so later tests do not run with Turkish case rules.
    QLocale::setDefault(before);
    EXPECT_EQ(dotless, (std::vector<S>{{"ADMIN.POLICY_COMMON.SCHOOL", {0}}, {"ADMIN.POLICY_COMMON.STUDENTS", {1}}}));
    // Lower-cased in Turkish, IŞIK has two dotless letters, so "işik" with dots finds no pupil and
    // the school section is left alone.
    EXPECT_EQ(dotted, (std::vector<S>{{"ADMIN.POLICY_COMMON.SCHOOL", {0}}}));
    EXPECT_EQ(policyTargetSymbol("tenant"), "building.2");
    EXPECT_EQ(policyTargetSymbol("school"), "building.columns");
    EXPECT_EQ(policyTargetSymbol("groep"), "person.3");
    EXPECT_EQ(policyTargetSymbol("leerling"), "person");
}

TEST(AiPolicyRules, EditorFieldsSectionsAndNumbers)
{
    // The list has one field without a dot, one in each of three known sections and one under
    // "other". The unknown member "extra" must not stop the decoding.
    const auto fields = decodePolicyFields(R"([{"key":"enabled","label":"A","kind":"boolean"},
        {"key":"features.mcpAllowed","label":"B","kind":"boolean","extra":1},
        {"key":"medewerkerFeatures.mcpAllowed","label":"C","kind":"boolean"},
        {"key":"toolSettings.web","label":"D","kind":"tool"},
        {"key":"other.x","label":"E","kind":"boolean"}])");
    // Must hold before the lines below dereference the result.
    ASSERT_TRUE(fields);
    // The empty section name stands for keys without a dot, here "enabled".
    EXPECT_EQ(sectionFields(*fields, "").size(), 1u);
    // The part before the dot must match in full: medewerkerFeatures.mcpAllowed does not count as
    // part of "features".
    EXPECT_EQ(sectionFields(*fields, "features").size(), 1u);
    EXPECT_EQ(sectionFields(*fields, "toolSettings").front().key, "toolSettings.web");
    // A missing kind, a kind that is not text and broken JSON each make the whole result empty; no
    // partial list comes back.
    EXPECT_FALSE(decodePolicyFields(R"([{"key":"a","label":"b"}])"));
    EXPECT_FALSE(decodePolicyFields(R"([{"key":"a","label":"b","kind":3}])"));
    EXPECT_FALSE(decodePolicyFields("{"));
    // One section more than the school's four.
    EXPECT_EQ(policySectionKeys("tenant").size(), 5u);
    EXPECT_EQ(policySectionKeys("school"), (std::vector<std::string>{"", "features", "leerlingFeatures", "toolSettings"}));

    const struct {
        const char* text;
        // Whether a text can be read and whether it is acceptable are separate questions. "-3"
        // reads as a number but is invalid, and an empty text gives no number yet is valid.
        std::optional<std::int64_t> number;
        bool invalid;
    } numbers[] = {
        {"", std::nullopt, false},      {"4000", 4000, false},           {"+12", 12, false},
        {"-3", -3, true},               {"1.5", std::nullopt, true},     {"12a", std::nullopt, true},
        {"-", std::nullopt, true},      {"99999999999999999999", std::nullopt, true},
    };
    for (const auto& entry : numbers) {
        EXPECT_EQ(wholeNumberText(entry.text), entry.number) << entry.text;
        EXPECT_EQ(invalidNumberInput(entry.text), entry.invalid) << entry.text;
    }
}

TEST(FeatureSwitchRules, ABlockIsNeverLiftedBelowAndNamesTheFirstLevel)
{
    // Turns name and Boolean pairs into a role map, which keeps the nested rows of the table
    // readable.
    const auto flags = [](std::initializer_list<std::pair<std::string, bool>> entries) {
        M made;
        for (const auto& [key, value] : entries) made.insert_or_assign(key, AnyValue(value));
        return map(std::move(made));
    };
    const struct {
        const char* name;
        // Listed from the top level down; the order decides which level is named as the source.
        std::vector<PolicyLevel> levels;
        std::string audience;
        // nullopt means that the switch must be absent from the result, which differs from false.
        std::optional<bool> value;
        // For an allowed switch this is the last level that allows it: school, then groep, names
        // groep. For a blocked one it is the first that blocks it, so closed mode at the school
        // does not replace a block by the tenant.
        std::string source;
    } cases[] = {
        {"nothing decides", {{"tenant", {}}}, "leerling", std::nullopt, ""},
        {"the later allowing level", {{"school", {{"leerlingFeatures", flags({{"mcpAllowed", true}})}}}, {"groep", {{"leerlingFeatures", flags({{"mcpAllowed", true}})}}}}, "leerling", true, "groep"},
        {"a block above stays", {{"tenant", {{"features", flags({{"mcpAllowed", false}})}}}, {"school", {{"leerlingFeatures", flags({{"mcpAllowed", true}})}}}}, "leerling", false, "tenant"},
        {"same level's role map cannot lift", {{"school", {{"features", flags({{"mcpAllowed", false}})}, {"leerlingFeatures", flags({{"mcpAllowed", true}})}}}}, "leerling", false, "school"},
        {"closed mode", {{"school", {{"geslotenModus", AnyValue(true)}, {"leerlingFeatures", flags({{"mcpAllowed", true}})}}}}, "medewerker", false, "school"},
        {"closed mode below a block", {{"tenant", {{"medewerkerFeatures", flags({{"mcpAllowed", false}})}}}, {"school", {{"geslotenModus", AnyValue(true)}}}}, "medewerker", false, "tenant"},
        {"the other audience's map", {{"tenant", {{"medewerkerFeatures", flags({{"mcpAllowed", false}})}}}}, "leerling", std::nullopt, ""},
    };
    for (const auto& entry : cases) {
        const auto resolved = resolveFeatureSwitches(entry.levels, entry.audience);
        const auto value = resolved.values.find("mcpAllowed");
        // The iterator is compared with end() before it is read, so a missing switch becomes
        // nullopt.
        EXPECT_EQ(value == resolved.values.end() ? std::nullopt : std::optional<bool>(value->second), entry.value) << entry.name;
        const auto source = resolved.sources.find("mcpAllowed");
        EXPECT_EQ(source == resolved.sources.end() ? std::string() : source->second, entry.source) << entry.name;
    }
}

TEST(FeatureSwitchRules, ChoicesAndTheSavedPolicy)
{
    // A staff block in the older "features" map shows among the staff choices, so the save that drops
    // "features" keeps it as a staff switch.
    NativeAiPolicyTarget tenant{"tenant", "demoschool", "Demoschool",
                          {{"aiPolicy", map({{"features", map({{"mcpAllowed", AnyValue(false)}})}, {"contextLimit", AnyValue(5)}})}}};
    // The organisation comes first and the school second; targets[1] below relies on that.
    const std::vector<NativeAiPolicyTarget> targets{
        tenant,
        {"school", "s", "S", {{"aiPolicy", map({{"leerlingFeatures", map({{"mcpAllowed", AnyValue(true)}, {"extra", AnyValue(true)}})},
                                                {"medewerkerFeatures", map({{"x", AnyValue(true)}})}})}}},
    };
    const auto chosen = selectFeatureTarget(targets, tenant);
    EXPECT_EQ(chosen.employee.at("mcpAllowed"), "block");
    EXPECT_EQ(chosen.employee.at("spraakChatAllowed"), "allow") << "the organisation inherits from nothing";
    // The general block shows among the pupil choices as well as the staff ones.
    EXPECT_EQ(chosen.student.at("mcpAllowed"), "block");
    const auto saved = buildPolicy(tenant, chosen);
    EXPECT_FALSE(saved.contains("features"));
    // All three staff switches are written, also the two that were not stored, because the
    // organisation has no level above to take them from.
    EXPECT_EQ(saved.at("medewerkerFeatures"), map({{"htmlDocumentGenerationAllowed", AnyValue(true)}, {"mcpAllowed", AnyValue(false)},
                                                   {"spraakChatAllowed", AnyValue(true)}}));
    EXPECT_EQ(saved.at("leerlingFeatures").mapValue()->size(), 11u) << "every pupil switch stored at the organisation";
    // A field that has nothing to do with the switches must survive the save.
    EXPECT_EQ(saved.at("contextLimit"), AnyValue(5));

    // The school's stored "allow" of what the organisation blocks shows as inherit; saving keeps the
    // foreign pupil key and drops the staff map.
    const auto& school = targets[1];
    const auto schoolChoice = selectFeatureTarget(targets, school);
    EXPECT_EQ(schoolChoice.student.at("mcpAllowed"), "inherit");
    // Not stored at the school, so it shows as inherit, where the organisation shows "allow" for
    // an unset switch.
    EXPECT_EQ(schoolChoice.student.at("internetSearchAllowed"), "inherit");
    const auto schoolSaved = buildPolicy(school, schoolChoice);
    // mcpAllowed was stored as true but shows as inherit, and inherit is saved as no entry. Saving
    // the school unchanged thus removes its "allow".
    EXPECT_EQ(schoolSaved.at("leerlingFeatures"), map({{"extra", AnyValue(true)}}));
    EXPECT_FALSE(schoolSaved.contains("medewerkerFeatures"));

    // nullptr stands for no stored map. The last argument tells whether the level is the top one:
    // false gives "inherit" and true, as below, gives "allow".
    EXPECT_EQ(choices(nullptr, employeeFeatures(), false).at("mcpAllowed"), "inherit");
    const auto text = map({{"mcpAllowed", AnyValue("ja")}});
    EXPECT_EQ(choices(&text, employeeFeatures(), true).at("mcpAllowed"), "allow") << "a text counts as not set";
    // Below the top level a choice of inherit writes no entry, so the map can end up empty.
    EXPECT_EQ(switchMap({{"mcpAllowed", "inherit"}}, employeeFeatures(), false), M{});

    // A pupil whose home group is not listed: organisation and school only.
    NativeAiPolicyTarget pupil{"leerling", "p", "P", {{"stamgroep", AnyValue(DesktopCore::DocumentReference{"demoschool", "groepen/elders"})}}};
    EXPECT_EQ(policyChain(targets, pupil, std::nullopt).size(), 2u);
    // Passing a policy for the target itself adds a third level, even when that policy is empty.
    EXPECT_EQ(policyChain(targets, pupil, M{}).size(), 3u);
    EXPECT_EQ(policyChain(targets, tenant, std::nullopt).size(), 0u) << "the organisation once, nothing above it";
}

// Reading fills in the defaults and writing stores four Booleans; the two do not apply the same
// dependencies.
TEST(DesktopCapabilities, ReadWithTheirDefaultsAndWrittenAsFourBooleans)
{
    const auto T = AnyValue(true);
    const auto F = AnyValue(false);
    struct Case {
        const char* name;
        M limits;
        DesktopCapabilities read;
    };
    // On reading, Office-Python takes the value of local commands unless it has a Boolean of its
    // own. The automatic run does not follow, and stays true with commands off. The text "false"
    // and the number 0 count as not stored, so they give true.
    const std::vector<Case> cases{
        {"none stored", {}, {{"lokaleCommandosToegestaan", true}, {"lokaleCommandosAutomatischToegestaan", true},
                             {"lokaleOfficePythonToegestaan", true}, {"offlineModusToegestaan", true}}},
        {"commands off, Office-Python follows", {{"lokaleCommandosToegestaan", F}},
         {{"lokaleCommandosToegestaan", false}, {"lokaleCommandosAutomatischToegestaan", true},
          {"lokaleOfficePythonToegestaan", false}, {"offlineModusToegestaan", true}}},
        {"Office-Python of its own", {{"lokaleCommandosToegestaan", F}, {"lokaleOfficePythonToegestaan", T}},
         {{"lokaleCommandosToegestaan", false}, {"lokaleCommandosAutomatischToegestaan", true},
          {"lokaleOfficePythonToegestaan", true}, {"offlineModusToegestaan", true}}},
        {"texts are no Booleans", {{"lokaleCommandosToegestaan", AnyValue("false")}, {"offlineModusToegestaan", AnyValue(0)}},
         {{"lokaleCommandosToegestaan", true}, {"lokaleCommandosAutomatischToegestaan", true},
          {"lokaleOfficePythonToegestaan", true}, {"offlineModusToegestaan", true}}},
    };
    for (const auto& test : cases) EXPECT_EQ(desktopCapabilities(test.limits), test.read) << test.name;

    // The automatic run is written false while local commands are off, whatever its switch shows.
    const auto written = desktopCapabilityFields({{"lokaleCommandosToegestaan", false}, {"lokaleCommandosAutomatischToegestaan", true}});
    EXPECT_EQ(written, (M{{"lokaleCommandosToegestaan", F}, {"lokaleCommandosAutomatischToegestaan", F},
                          {"lokaleOfficePythonToegestaan", T}, {"offlineModusToegestaan", T}}));
    // Read and written again, a stored false must stay false and not fall back to the default.
    EXPECT_EQ(desktopCapabilityFields(desktopCapabilities({{"offlineModusToegestaan", F}})).at("offlineModusToegestaan"), F);
    // Guards the index on the next line.
    ASSERT_EQ(desktopCapabilityRows().size(), 4U);
    // Row order is part of the contract tested here: the automatic run comes second.
    EXPECT_EQ(desktopCapabilityRows()[1].suffix, "AUTO");
}

} // namespace
} // namespace Korvane::Admin
