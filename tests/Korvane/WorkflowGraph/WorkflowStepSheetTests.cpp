// The step sheet's state without widgets: what loading reads from a step's configuration, what
// saving writes back and keeps, the branch origins handed to the editor, the change snapshot, and
// the output schema texts with their escaping.

#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"
#include "Korvane/WorkflowGraph/WorkflowPresets.h"
#include "Korvane/WorkflowGraph/WorkflowStepSheetState.h"

#include "DesktopCore/JSONValue.h"

#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using SchemaField = WorkflowStepSheetState::SchemaField;

// The id is fixed to "s1", which the link test below relies on as the source of its links.
// configJSON must be a well-formed object, since both the parse result and the map are
// dereferenced unchecked.
WorkflowStep stepOf(std::string type, const std::string& configJSON = "{}")
{
    WorkflowStep s;
    s.id = "s1";
    s.type = std::move(type);
    s.label = "Step";
    s.config = *DesktopCore::JSONValue::parse(configJSON)->anyValue().mapValue();
    return s;
}

// Use this for maps and lists only. A bare text or number gives a fresh identifier on each call,
// so comparing two of them would fail even when they are equal; such values are compared through
// stringValue() instead.
std::string json(const AnyValue& value) { return sortedJSONText(value); }
std::string json(const Map& map) { return sortedJSONText(AnyValue(map)); }

// Saved without edits, as the sheet's Save without touching anything does.
Map savedUnchanged(const WorkflowStep& s, const WorkflowStepOffer& offer = {})
{
    // The same offer is used for loading and for building. The switches are set up from the offer
    // on load and compared with it on save, so two different offers would produce differences that
    // no edit caused.
    return WorkflowStepSheetState::loadConfiguration(s, offer).buildStep(offer).config;
}

// Each row gives a stored configuration and the exact text expected after load and build. Managed
// keys are rebuilt from the state according to the step's type, so a key can be added, normalised
// or dropped without an edit, while an unknown key such as "keep" is carried over as it was.
TEST(WorkflowStepSheet, SavingUnchangedRebuildsTheManagedKeysAndKeepsTheRest)
{
    struct Case {
        const char* name;
        const char* type;
        const char* config;
        const char* saved;
    };
    // Saving limits maxParallel to 1 through 12: 40 becomes 12 and 0.7 becomes 1. A value of the
    // wrong kind, such as the number 5 for "question", is treated as absent and disappears. The
    // raw strings use the delimiter j because some of the JSON in this file contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        {"legacy prompt folds into systemPrompt", "llm", R"j({"prompt":"P"})j",
         R"j({"outputContract":{"type":"message"},"outputType":"message","systemPrompt":"P"})j"},
        {"note keeps the prompt as systemPrompt, loses the route", "note", R"j({"prompt":"P","returnRoute":"/x","keep":[1,{"a":null}]})j",
         R"j({"keep":[1,{"a":null}],"systemPrompt":"P"})j"},
        {"empty systemPrompt hides the legacy prompt", "note", R"j({"systemPrompt":"","prompt":"P"})j", "{}"},
        {"sub-agent gains its defaults", "subagent", "{}",
         R"j({"itemLabelField":"naam","itemsSource":"state.leerlingbestanden_json","maxParallel":4,"resultMemoryKey":"subagent_resultaten"})j"},
        {"maxParallel 40 gives 12", "subagent", R"j({"maxParallel":40,"resultMemoryKey":"r"})j",
         R"j({"itemLabelField":"naam","itemsSource":"state.leerlingbestanden_json","maxParallel":12,"resultMemoryKey":"r"})j"},
        {"maxParallel 0 gives 1", "subagent", R"j({"maxParallel":0.7})j",
         R"j({"itemLabelField":"naam","itemsSource":"state.leerlingbestanden_json","maxParallel":1,"resultMemoryKey":"subagent_resultaten"})j"},
        {"llm loses sub-agent keys", "llm", R"j({"itemsSource":"a","itemLabelField":"b","maxParallel":2,"resultMemoryKey":"c"})j",
         R"j({"outputContract":{"type":"message"},"outputType":"message"})j"},
        {"evaluate without iterations stores 3", "evaluate", "{}",
         R"j({"maxIterations":3,"outputContract":{"type":"structured_json"},"outputType":"structured_json"})j"},
        {"negative iterations are not written", "approval", R"j({"maxIterations":-2,"question":"Q?"})j", R"j({"question":"Q?"})j"},
        {"wrong kinds count as absent", "approval", R"j({"question":5,"eindBericht":"","outputContract":"x","wachtOpInput":"true"})j", "{}"},
        {"a stored wait flag survives on other types", "approval", R"j({"wachtOpInput":true,"question":""})j", R"j({"wachtOpInput":true})j"},
        {"a start step keeps its intake form", "start", R"j({"intakeForm":{"pages":[]}})j", R"j({"intakeForm":{"pages":[]}})j"},
        {"other types carry any intake value", "llm", R"j({"intakeForm":7,"outputType":"artifact"})j",
         R"j({"intakeForm":7,"outputContract":{"type":"artifact"},"outputType":"artifact"})j"},
        {"end trims route and label of spaces and tabs", "end", R"j({"returnRoute":" \t/auth/x ","returnLabel":"  ","eindBericht":"Bye"})j",
         R"j({"eindBericht":"Bye","returnRoute":"\/auth\/x"})j"},
        {"no-break and ideographic spaces count as spaces; a line break stays", "end",
         "{\"returnRoute\":\"\u00a0\u3000\",\"returnLabel\":\"\u00a0Terug\\n\u3000\"}",
         R"j({"returnLabel":"Terug\n"})j"},
        {"branch objects lose their other entries", "condition", R"j({"branches":[{"condition":" a ","x":1},{"condition":" \n"}]})j",
         R"j({"branches":[{"condition":" a "}]})j"},
        {"a stale enabled tool keeps toolSettings; unmentioned offered tools are off", "llm", R"j({"toolSettings":{"gone":"enabled","old":"disabled"}})j",
         R"j({"outputContract":{"type":"message"},"outputType":"message","toolSettings":{"gone":"enabled","old":"disabled","web":"disabled"}})j"},
        {"only a stale disabled tool drops toolSettings", "llm", R"j({"toolSettings":{"old":"disabled"},"outputType":"message"})j",
         R"j({"outputContract":{"type":"message"},"outputType":"message","toolSettings":{"old":"disabled","web":"disabled"}})j"},
    };
    // Only "web" counts as offered here, as "off" is disabled in the workflow. Rows without stored
    // toolSettings open with "web" on and write no toolSettings. Rows that do store settings
    // without naming "web" open with it off, so it is written as "disabled" beside the entries for
    // tools that are no longer offered.
    WorkflowStepOffer offer;
    offer.tools = Map{{"web", AnyValue("enabled")}, {"off", AnyValue("disabled")}};
    for (const auto& c : cases)
        EXPECT_EQ(json(savedUnchanged(stepOf(c.type, c.config), offer)), c.saved) << c.name;
}

TEST(WorkflowStepSheet, LoadingAppliesFallbacksWhateverTheType)
{
    // The state is filled with fallbacks even for fields the type does not save. An "llm" step
    // loads the sub-agent source here, yet saving the same step leaves that key out, so the filter
    // by type belongs to buildStep and not to loading.
    const auto llm = WorkflowStepSheetState::loadConfiguration(stepOf("llm"), {});
    EXPECT_EQ(llm.itemsSource, "state.leerlingbestanden_json");
    EXPECT_EQ(llm.outputType, "message");
    EXPECT_FALSE(llm.maxIterations);
    EXPECT_EQ(WorkflowStepSheetState::loadConfiguration(stepOf("evaluate"), {}).outputType, "structured_json");
    EXPECT_EQ(WorkflowStepSheetState::loadConfiguration(stepOf("evaluate"), {}).maxIterations, 3);
    // The contract's type wins over "outputType"; a stored maximum is shown as stored.
    const auto s = WorkflowStepSheetState::loadConfiguration(stepOf("subagent", R"j({"outputContract":{"type":"artifact"},"outputType":"message","maxParallel":40})j"), {});
    EXPECT_EQ(s.outputType, "artifact");
    // The limit of 12 is applied on saving, not on loading, so 40 is still visible in the state.
    EXPECT_EQ(s.maxParallel, 40);
    const auto condition = WorkflowStepSheetState::loadConfiguration(stepOf("condition"), {});
    // A condition step without stored branches opens with one blank row whose origin is 0. That
    // row is the first branch, so links that leave through the first handle stay attached to it.
    EXPECT_EQ(condition.branches, std::vector<std::string>{""});
    EXPECT_EQ(condition.branchOrigins, std::vector<std::optional<int>>{0});
}

TEST(WorkflowStepSheet, ToolServerFileAndImageSwitches)
{
    WorkflowStepOffer offer;
    // "enabled" and "auto" make a tool available, any other word such as "off" does not. The
    // resulting list is sorted by name, not by the order in the offer.
    offer.tools = Map{{"web", AnyValue("enabled")}, {"code", AnyValue("auto")}, {"mail", AnyValue("off")}};
    offer.servers = {AnyValue(Map{{"id", AnyValue("a")}}), AnyValue(Map{{"id", AnyValue("b")}, {"enabled", AnyValue(false)}}),
                     AnyValue(Map{{"name", AnyValue("no id")}})};
    offer.files = {"f1", "f2"};
    offer.images = {"i1"};
    EXPECT_EQ(offer.availableTools(), (std::vector<std::string>{"code", "web"}));
    // Two of the three servers count as available, but the expectation for serversOn below holds
    // only "a". A server needs an id and must not be disabled to get a switch.
    EXPECT_EQ(offer.availableServers().size(), 2u);

    // Stored choices that do not mention an offered tool open with it off.
    auto s = WorkflowStepSheetState::loadConfiguration(stepOf("llm", R"j({"toolSettings":{"web":"auto"},"disabledBestandsNamen":["f2","gone"]})j"), offer);
    // The stored settings name only "web", with "auto", which counts as on. "code" is offered but
    // not mentioned, so it opens off. In the file list the unknown name "gone" creates no row.
    EXPECT_EQ(s.toolsOn, (std::map<std::string, bool>{{"code", false}, {"web", true}}));
    EXPECT_EQ(s.serversOn, (std::map<std::string, bool>{{"a", true}}));
    EXPECT_EQ(s.filesOn, (std::map<std::string, bool>{{"f1", true}, {"f2", false}}));

    // All on: nothing stored. One off: every offered tool written, "auto" kept from the workflow.
    auto all = WorkflowStepSheetState::loadConfiguration(stepOf("llm"), offer);
    EXPECT_FALSE(all.buildStep(offer).config.contains("toolSettings"));
    // One switch of each kind is turned off on a state in which everything was on. Tools are then
    // written in full, while servers and images store just the names that are off.
    all.toolsOn["web"] = false;
    all.serversOn["a"] = false;
    all.imagesOn["i1"] = false;
    const auto saved = all.buildStep(offer).config;
    EXPECT_EQ(json(*saved.find("toolSettings")->second.mapValue()), R"j({"code":"auto","web":"disabled"})j");
    EXPECT_EQ(json(saved.find("disabledMcpServers")->second), R"j(["a"])j");
    EXPECT_EQ(json(saved.find("disabledAfbeeldingNamen")->second), R"j(["i1"])j");
    // A file switched off that the workflow no longer offers is dropped.
    EXPECT_FALSE(s.buildStep(WorkflowStepOffer{}).config.contains("disabledBestandsNamen"));
    // Other types carry the four lists over untouched.
    const auto approval = stepOf("approval", R"j({"toolSettings":{"x":"disabled"},"disabledBestandsNamen":["f1"]})j");
    EXPECT_EQ(json(savedUnchanged(approval, offer)), R"j({"disabledBestandsNamen":["f1"],"toolSettings":{"x":"disabled"}})j");
}

// An origin is the index a row had when the step was loaded, or none for a row added since. For
// "remove B, add D" the rows start as 0, 1, 2, become 0, 2 after the removal and 0, 2, none after
// the addition. The editor uses this list to carry links over to the new positions.
TEST(WorkflowStepSheet, BranchOriginsFollowTheEditedRows)
{
    const auto condition = stepOf("condition", R"j({"branches":[{"condition":"A"},{"condition":"B"},{"condition":"C"}]})j");
    using Origins = std::vector<std::optional<int>>;
    // A null branches text means that the stored list is not compared with a text. Only rows whose
    // name begins with "all" then require the key to be absent; for the others just the origins
    // are checked, so renaming a row can change what it tests.
    struct Case {
        const char* name;
        std::function<void(WorkflowStepSheetState&)> edit;
        const char* branches;
        Origins origins;
    };
    const Case cases[] = {
        {"remove B, add D", [](auto& s) { s.removeBranch(1); s.addElseIfBranch(); s.branchText(2, "D"); },
         R"j([{"condition":"A"},{"condition":"C"},{"condition":"D"}])j", {0, 2, std::nullopt}},
        {"the first branch is never removed", [](auto& s) { s.removeBranch(0); s.removeBranch(7); }, nullptr, {0, 1, 2}},
        {"a blank first branch is not stored", [](auto& s) { s.branches[0] = " \n "; },
         R"j([{"condition":"B"},{"condition":"C"}])j", {1, 2}},
        {"all blank keeps the first origin", [](auto& s) { s.branches = {"", " ", "\t"}; }, nullptr, {0}},
        {"white space beyond ASCII is blank too", [](auto& s) { s.branches[1] = "\u00a0\u3000"; s.branches[2] = "\u2028\u0085"; },
         R"j([{"condition":"A"}])j", {0}},
        {"typing keeps the origin", [](auto& s) { s.branchText(2, "C2"); },
         R"j([{"condition":"A"},{"condition":"B"},{"condition":"C2"}])j", {0, 1, 2}},
        {"a write past the list is dropped", [](auto& s) { s.branchText(3, "X"); },
         R"j([{"condition":"A"},{"condition":"B"},{"condition":"C"}])j", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        // Every case edits a freshly loaded state, so the rows do not influence each other.
        auto s = WorkflowStepSheetState::loadConfiguration(condition, {});
        c.edit(s);
        const auto saved = s.buildStep({}).config;
        const auto found = saved.find("branches");
        if (c.branches) {
            ASSERT_NE(found, saved.end()) << c.name;
            EXPECT_EQ(json(found->second), c.branches) << c.name;
        } else if (std::string(c.name).starts_with("all")) {
            // With all rows blank the key is left out, yet the origins still hold the first entry.
            // Without it the links of the first branch would count as removed.
            EXPECT_EQ(found, saved.end()) << c.name;
        }
        // The origins must run parallel to the stored branches. A blank row is left out of both
        // lists: with the first row blank, B and C are stored and the origins are 1 and 2.
        EXPECT_EQ(s.savedBranchOrigins(), c.origins) << c.name;
    }
    // Steps that are not conditions give no list at all, which is different from an empty list
    // that would say every branch was removed.
    EXPECT_FALSE(WorkflowStepSheetState::loadConfiguration(stepOf("llm"), {}).savedBranchOrigins());
    const auto loaded = WorkflowStepSheetState::loadConfiguration(condition, {});
    EXPECT_EQ(loaded.branchText(1), "B");
    EXPECT_EQ(loaded.branchText(3), "") << "past the list reads empty";
}

// This follows an edit from the sheet into the graph. After removing row 1 and adding D the
// origins are 0, 2, none: the link to "c" moves from branch-2 to branch-1, the link to "b" goes
// away with its branch, D starts without a link, and "else" is untouched because it has no
// position.
TEST(WorkflowStepSheet, SavedOriginsMoveTheConditionsLinksInTheEditor)
{
    WorkflowEditorModel model({}, std::nullopt, nullptr);
    auto& f = model.fields();
    f.steps = {stepOf("condition", R"j({"branches":[{"condition":"A"},{"condition":"B"},{"condition":"C"}]})j")};
    // The targets need to exist as steps beside the condition, so that the links point to
    // something in the model.
    for (const auto* target : {"a", "b", "c", "e"}) {
        WorkflowStep t;
        t.id = target;
        f.steps.push_back(t);
    }
    f.links = {{"l0", "s1", "a", "branch-0"}, {"l1", "s1", "b", "branch-1"}, {"l2", "s1", "c", "branch-2"}, {"le", "s1", "e", "else"}};
    auto s = WorkflowStepSheetState::loadConfiguration(f.steps[0], {});
    s.removeBranch(1);
    s.addElseIfBranch();
    s.branches.back() = "D";
    // The step and its origins have to come from the same state. The model needs the origins to
    // translate the old handles, as the new configuration alone cannot tell a renamed branch from
    // a moved one.
    model.updateStep(s.buildStep({}), s.savedBranchOrigins());
    std::vector<std::pair<std::string, std::string>> routes;
    for (const auto& link : model.fields().links) routes.emplace_back(link.target, link.handle);
    EXPECT_EQ(routes, (std::vector<std::pair<std::string, std::string>>{{"a", "branch-0"}, {"c", "branch-1"}, {"e", "else"}}));
}

// The snapshot decides whether there are unsaved changes, so it must depend on visible content and
// not on how that content came about. A field that was removed and typed in again with the same
// name, type and values counts as unchanged, although the new row was never loaded from the
// configuration.
TEST(WorkflowStepSheet, ChangeSnapshotSeesWhatTheAuthorSees)
{
    const auto evaluate = stepOf("evaluate", R"j({"outputSchema":{"kind":"z.enum(['a', 'b'])"}})j");
    const auto initial = WorkflowStepSheetState::loadConfiguration(evaluate, {});
    const auto snapshot = initial.changeSnapshot();
    struct Case {
        const char* name;
        std::function<void(WorkflowStepSheetState&)> edit;
        bool changed;
    };
    const Case cases[] = {
        {"typed and deleted again", [](auto& s) { s.label += "x"; s.label.pop_back(); }, false},
        {"field removed and the same added", [](auto& s) {
             s.removeSchemaField(s.schema[0]);
             s.addSchemaField();
             s.schema[0].name = "kind";
             s.schema[0].type = "enum";
             s.schema[0].values = "a, b";
         }, false},
        {"branch removed and added with the same text", [](auto& s) { s.addElseIfBranch(); s.removeBranch(1); }, false},
        {"schema type switched", [](auto& s) { s.schema[0].type = "string"; }, true},
        {"iterations cleared", [](auto& s) { s.maxIterations.reset(); }, true},
        {"intake form set", [](auto& s) { s.intakeForm = Map{{"pages", AnyValue(AnyValue::Array{})}}; }, true},
    };
    for (const auto& c : cases) {
        // The edit works on a copy, so the initial state and its snapshot remain the baseline for
        // each case.
        auto s = initial;
        c.edit(s);
        EXPECT_EQ(s.changeSnapshot() != snapshot, c.changed) << c.name;
    }
}

// Entries that are recognised become a type with editable values, anything else becomes "custom".
// Matching is case-sensitive and trims spaces, tabs and no-break spaces, but not a line break, so
// "z.number()\n" is custom while the same text between blanks is a number.
TEST(WorkflowOutputSchema, StoredEntriesReadAsFields)
{
    struct Case {
        const char* stored;
        const char* type;
        const char* values;
    };
    // Enum values may be unquoted, as "high" is in the first row. A quoted empty value is kept and
    // gives "a, , b", whereas nothing at all between two commas is skipped and gives "a, b". In
    // the escape row JSON first turns two backslashes into one, and the enum reader then resolves
    // that one, so the author sees it's and back\slash.
    const Case cases[] = {
        {R"j("z.enum(['low', 'mid', high])")j", "enum", "low, mid, high"},
        {R"j("z.enum([\"a\", \"b\"])")j", "enum", "a, b"},
        {R"j("z.enum([])")j", "enum", ""},
        {R"j("z.enum(['a', '', 'b'])")j", "enum", "a, , b"},
        {R"j("z.enum(['a',,'b'])")j", "enum", "a, b"},
        {R"j("z.enum(['it\\'s', 'back\\\\slash'])")j", "enum", "it's, back\\slash"},
        {R"j("z.enum")j", "custom", ""},
        {R"j("z.enum(] [")j", "custom", ""},
        {R"j(" \t z.number()\u00a0")j", "number", ""},
        {R"j("z.number()\n")j", "custom", ""},
        {R"j("Z.NUMBER()")j", "custom", ""},
        {R"j("boolean")j", "boolean", ""},
        {R"j({"nested":true})j", "custom", ""},
        {"3", "custom", ""},
    };
    for (const auto& c : cases) {
        const auto stored = DesktopCore::JSONValue::parse(c.stored)->anyValue();
        const auto field = SchemaField::fromSchemaEntry("n", stored);
        EXPECT_EQ(field.type, c.type) << c.stored;
        EXPECT_EQ(field.values, c.values) << c.stored;
        // The stored value is kept on the field whatever type was recognised. That is what allows
        // an entry the sheet cannot express to be written back unchanged.
        EXPECT_EQ(field.original, stored) << c.stored;
    }
}

// Writing trims each value, drops blank ones and escapes quotes and backslashes: " a,, b ," gives
// two values, and it's becomes it\'s between single quotes. The field name is trimmed as well, and
// a blank name writes no entry. A custom field that was not loaded has no stored text to return
// and falls back to z.string().
TEST(WorkflowOutputSchema, FieldsWriteTheirTexts)
{
    struct Case {
        const char* name;
        const char* type;
        const char* values;
        const char* written; // null: no entry
    };
    const Case cases[] = {
        {"route", "enum", " a,, b ,", "z.enum(['a', 'b'])"},
        {"none", "enum", " , ", "z.enum([])"},
        {"quote", "enum", "it's, a\\b", R"j(z.enum(['it\'s', 'a\\b']))j"},
        {"  spaced  ", "number", "", "z.number()"},
        {"   ", "string", "", nullptr},
        {"odd", "custom", "", "z.string()"},
    };
    for (const auto& c : cases) {
        SchemaField field;
        field.name = c.name;
        field.type = c.type;
        field.values = c.values;
        const auto schema = WorkflowOutputSchema::write({field});
        if (!c.written) {
            EXPECT_TRUE(schema.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(schema.size(), 1u) << c.name;
        // The text is compared directly, because sortedJSONText gives a different identifier for a
        // bare text every time.
        EXPECT_EQ(*schema.begin()->second.stringValue(), c.written) << c.name;
        // What was written reads back as the same values.
        if (std::string(c.type) == "enum") {
            const auto back = SchemaField::fromSchemaEntry("x", schema.begin()->second);
            SchemaField again = back;
            // Clearing the loaded state forces write to build the text again from name, type and
            // values. Otherwise an unchanged field would simply hand back its stored entry and the
            // round trip would prove nothing.
            again.loaded.reset();
            EXPECT_EQ(WorkflowOutputSchema::write({again}).begin()->second, schema.begin()->second) << c.name;
        }
    }
}

// The three keys that describe the output depend on each other: outputType decides whether a
// schema is stored, and the contract's "required" and "schema" are derived from the fields. The
// cases change one of them at a time and check the others.
TEST(WorkflowOutputSchema, EvaluateAndModelStepsDeriveTheirContract)
{
    // Unchanged fields write their stored values back, the unrecognised one included.
    const auto evaluate = stepOf("evaluate", R"j({"outputSchema":{"score":"z.number()","kind":"z.enum(['a', 'b'])","note":"z.unknown()"}})j");
    auto s = WorkflowStepSheetState::loadConfiguration(evaluate, {});
    ASSERT_EQ(s.schema.size(), 3u);
    // Fields are listed in key order, not in the order of the JSON text: kind, note, score. The
    // indexes used below depend on that.
    EXPECT_EQ(s.schema[0].name, "kind");
    EXPECT_EQ(s.schema[1].type, "custom");
    EXPECT_EQ(json(s.buildStep({}).config.at("outputSchema")), json(evaluate.config.at("outputSchema")));
    EXPECT_EQ(json(s.buildStep({}).config.at("outputContract")),
              R"j({"required":["kind","note","score"],"schema":{"kind":"z.enum(['a', 'b'])","note":"z.unknown()","score":"z.number()"},"type":"structured_json"})j");
    // Choosing a known type replaces the text z.unknown() by z.string(). Renaming "kind" to "sort"
    // moves its enum text to the new key and leaves nothing behind under the old one.
    s.schema[1].type = "string";
    s.schema[0].name = "sort";
    const auto edited = s.buildStep({}).config;
    EXPECT_EQ(json(edited.at("outputSchema")), R"j({"note":"z.string()","score":"z.number()","sort":"z.enum(['a', 'b'])"})j");
    // Switched to "message": the schema goes, the contract says so.
    s.outputType = "message";
    const auto plain = s.buildStep({}).config;
    EXPECT_FALSE(plain.contains("outputSchema"));
    EXPECT_EQ(json(plain.at("outputContract")), R"j({"type":"message"})j");

    // A contract that already has a schema is left alone while the schema is unchanged.
    const auto kept = stepOf("evaluate", R"j({"outputSchema":{"a":"z.string()"},"outputContract":{"type":"structured_json","schema":{"old":1},"required":["old"],"v":2}})j");
    // The contract holds a schema that differs from outputSchema and an extra key "v". Both
    // survive, since deriving the contract again without an edit would overwrite what was stored
    // by other means.
    EXPECT_EQ(json(savedUnchanged(kept).at("outputContract")), R"j({"required":["old"],"schema":{"old":1},"type":"structured_json","v":2})j");

    // A model step stores its schema unchanged only while structured.
    const auto llm = stepOf("llm", R"j({"outputType":"structured_json","outputSchema":{"b":"z.boolean()"}})j");
    EXPECT_EQ(json(savedUnchanged(llm).at("outputSchema")), R"j({"b":"z.boolean()"})j");
    auto message = WorkflowStepSheetState::loadConfiguration(llm, {});
    message.outputType = "message";
    EXPECT_FALSE(message.buildStep({}).config.contains("outputSchema"));
}

// The texts we write are read by the independent schema builder (in a context holding only it)
// and accept the values they list; the shipped branch conditions parse as CEL.
TEST(WorkflowOutputSchema, WrittenTextsAndShippedConditionsReadInTheReferenceLibraries)
{
    // The test needs node, the packages zod and cel-js in the cache folder, and the script path
    // from the environment. When one of them is absent it is skipped, not failed, so a pass
    // elsewhere does not mean these checks ran.
    const auto folder = TestSupport::npmCacheFolder("schema-references");
    const char* script = std::getenv("KORVANE_SCHEMA_SCRIPT");
    if (!script || !std::filesystem::exists(folder / "node_modules" / "zod" / "package.json") ||
        !std::filesystem::exists(folder / "node_modules" / "cel-js" / "package.json"))
        GTEST_SKIP() << "schema readers not installed in " << folder << " (scripts/bootstrap installs them with npm)";
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";

    struct Case {
        std::string kind;
        std::string text;
        std::string value; // JSON the schema must accept
        bool accepted = true;
        std::string name;
    };
    std::vector<Case> cases;
    // The field goes through WorkflowOutputSchema::write, so the text under test is the one a
    // saved step would contain. The accepted argument is itself JSON: "2.5" is a number, and the
    // text true needs its own quotes to differ from the boolean.
    const auto field = [&](const char* type, const char* values, const char* accepted, bool ok = true) {
        SchemaField f;
        f.name = "f";
        f.type = type;
        f.values = values;
        const auto written = WorkflowOutputSchema::write({f});
        cases.push_back({"schema", *written.begin()->second.stringValue(), accepted, ok, std::string(type) + " " + values + " " + accepted});
    };
    field("string", "", R"j("x")j");
    field("number", "", "2.5");
    field("boolean", "", "true");
    field("boolean", "", R"j("true")j", false);
    field("enum", "low, mid", R"j("mid")j");
    field("enum", "low, mid", R"j("high")j", false);
    field("enum", "it's, fine", R"j("it's")j");
    // Two levels of escaping meet here. The C++ literal a\\b is the value a\b, and inside the raw
    // string the two backslashes are the JSON spelling of that same value.
    field("enum", "a\\b, 'quoted', \"double\"", R"j("a\\b")j");
    field("enum", "a\\b, 'quoted', \"double\"", R"j("'quoted'")j");
    field("enum", "a\\b, 'quoted', \"double\"", R"j("\"double\"")j");
    // A backslash at the end is the hardest case for the escaping: left as it is, it would escape
    // the closing quote of the enum text.
    field("enum", "ends\\", R"j("ends\\")j");
    // The branch conditions of the shipped presets are collected from their node lists; the links
    // are not needed and are passed as null.
    for (const auto& preset : WorkflowPreset::all())
        for (const auto& step : WorkflowGraph::read(preset.definition.contains("nodes") ? &preset.definition.at("nodes") : nullptr, nullptr).steps)
            if (step.type == "condition")
                for (const auto& condition : step.conditionBranches()) cases.push_back({"cel", condition, "", true, preset.id + ": " + condition});
    // This expression must be refused. It shows that the reader really parses its input, as one
    // that answered "ok" to anything would fail here.
    cases.push_back({"cel", "state.(", "", false, "a broken expression is refused"});

    // The process id in the folder name keeps test processes that run at the same time from
    // writing to each other's files.
    const auto work = std::filesystem::temp_directory_path() / ("schema-references-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    {
        // The inner block closes the stream before the script starts, so that the buffered lines
        // are on disk when node reads them. The format is one line per case with tabs between the
        // parts, which means a text must contain neither a tab nor a line break.
        std::ofstream input(work / "input.txt");
        for (const auto& c : cases) input << c.kind << '\t' << c.text << '\t' << c.value << '\n';
    }
    const std::string command =
        "node '" + std::string(script) + "' '" + folder.string() + "' '" + (work / "input.txt").string() + "' '" + (work / "output.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream output(work / "output.txt");
    std::string line;
    // Answers are matched to cases by line position, so the script has to print exactly one line
    // per case and in the same order. Any line other than "ok" counts as a refusal and is shown
    // when the expectation fails.
    for (const auto& c : cases) {
        ASSERT_TRUE(std::getline(output, line)) << c.name;
        EXPECT_EQ(line == "ok", c.accepted) << c.name << ": " << c.text << " -> " << line;
    }
    // One of the counted cases is the deliberately broken expression, so two means that at least
    // one preset condition was found. Without this check an empty collection would pass unnoticed.
    EXPECT_GE(std::ranges::count(cases, std::string("cel"), &Case::kind), 2) << "the presets hold branch conditions";
    std::filesystem::remove_all(work);
}

// Equal values give equal texts; what cannot be written never equals anything, not even itself.
TEST(SortedJSONText, EqualValuesCompareEqualAndUnwritableOnesNever)
{
    // Built from calendar parts, the moment is 4 March 2026 at nine o'clock UTC, which the marked
    // text in the table below spells out.
    const auto moment = AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(9)));
    struct Case {
        const char* name;
        AnyValue value;
        // None: a fresh identifier on every call.
        std::optional<std::string> text;
    };
    // Moments and references are wrapped in marker keys, so they cannot be confused with an
    // ordinary text or number of the same content. A value nested in a map can spoil the whole
    // text: a single NaN or a run of bytes makes the result a fresh identifier.
    const Case cases[] = {
        {"keys sorted at every depth", AnyValue(Map{{"b", AnyValue(Map{{"y", AnyValue(1)}, {"x", AnyValue(true)}})}, {"a", AnyValue("t")}}),
         R"({"a":"t","b":{"x":true,"y":1}})"},
        {"a moment is marked, never its milliseconds", AnyValue(Map{{"op", moment}}), R"({"op":{"__date":"2026-03-04T09:00:00.000Z"}})"},
        {"a reference is marked", AnyValue(Map{{"school", AnyValue(DesktopCore::DocumentReference{"(default)", "scholen/s1"})}}),
         R"({"school":{"__ref":"scholen\/s1"}})"},
        {"a slash is escaped in texts and keys", AnyValue(Map{{"a/b", AnyValue(AnyValue::Array{AnyValue("x/y"), AnyValue("\\")})}}),
         R"({"a\/b":["x\/y","\\"]})"},
        {"a bare text", AnyValue("tekst"), std::nullopt},
        {"a bare number", AnyValue(3), std::nullopt},
        {"not a number inside a map", AnyValue(Map{{"n", AnyValue(std::nan(""))}}), std::nullopt},
        {"bytes inside a map", AnyValue(Map{{"b", AnyValue(DesktopCore::Bytes{1, 2})}}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto first = sortedJSONText(c.value);
        // Writable values are converted twice, to show that the text is stable and can be used for
        // comparison.
        if (c.text) {
            EXPECT_EQ(first, *c.text) << c.name;
            EXPECT_EQ(sortedJSONText(c.value), first) << c.name;
        } else {
            // The identifier is a UUID without braces: 32 hexadecimal digits and 4 hyphens make 36
            // characters, in capitals. The last check converts the same value again and must get
            // another one, so a change can be reported too often but is not missed.
            EXPECT_EQ(first.size(), 36u) << c.name;
            EXPECT_EQ(QString::fromStdString(first), QString::fromStdString(first).toUpper()) << c.name;
            EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first)).isNull()) << c.name;
            EXPECT_NE(sortedJSONText(c.value), first) << c.name;
        }
    }
}

} // namespace
} // namespace Korvane
