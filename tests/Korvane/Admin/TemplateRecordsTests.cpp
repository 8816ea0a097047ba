// Template records as tables: which authoring proposals are applied (fields reordered and retitled
// but never added, dropped, renamed or retyped; nesting and size limits), the audience rules, and
// the list operations by id.

#include "Korvane/Admin/DocumentTemplates/TemplateRecords.h"
#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = AnyValue::Map;
using A = AnyValue::Array;

// The keys in `more` are written last, so an entry for title or type there replaces the default.
// Without any, field("naam") gives the title "Titel naam" and the type "text".
AnyValue field(std::string name, std::string type = "text", M more = {})
{
    M keys{{"name", AnyValue(name)}, {"title", AnyValue("Titel " + name)}, {"type", AnyValue(std::move(type))}};
    for (auto& [key, value] : more) keys.insert_or_assign(key, value);
    return AnyValue(std::move(keys));
}
// Takes the value by copy and returns the changed copy, so one base record can feed many rows
// without the rows touching each other. The value must hold a map, because the result of
// mapValue() is used directly. A key that already exists is replaced.
AnyValue with(AnyValue value, std::string key, AnyValue member)
{
    value.mapValue()->insert_or_assign(std::move(key), std::move(member));
    return value;
}
AnyValue texts(std::vector<std::string> values)
{
    A list;
    for (auto& value : values) list.emplace_back(std::move(value));
    return AnyValue(std::move(list));
}
// An array field nested `levels` deep around one text field.
AnyValue nested(int levels)
{
    // Wraps from the inside out, so the last name given is the outermost one: nested(2) is n1
    // holding n0 holding leaf.
    auto inner = field("leaf");
    for (int level = 0; level < levels; ++level) inner = field("n" + std::to_string(level), "array", {{"fields", AnyValue(A{inner})}});
    return inner;
}

// Fixed instead of read from the clock, so the updatedAt of an applied proposal can be compared
// exactly with the moment handed in.
const DesktopCore::Timestamp now{1'760'000'000, 0};

TEST(TemplateRecords, ProposedFieldsMayReorderAndRetitleOnly)
{
    // The kinds the rows below need: text that can change type, an image for the changes to and
    // from text, and an array for a change among nested fields.
    const A current{field("naam"), field("datum", "date"), field("logo", "image"), field("regels", "array", {{"fields", AnyValue(A{field("a")})}})};
    const auto retitled = [&](std::size_t index, std::string title) { return with(current[index], "title", AnyValue(std::move(title))); };
    struct Case { const char* why; A proposed; bool valid; };
    // The row with a name twice still sends four fields with known names, so neither a count nor a
    // search for unknown names would catch it: "datum" is what goes missing. Text may turn into a
    // dropdown once choices come with it, while text and image do not turn into each other.
    const std::vector<Case> cases{
        {"the same fields", current, true},
        {"reordered with new titles", {current[3], retitled(0, "Naam leerling"), current[2], current[1]}, true},
        {"one dropped", {current[0], current[1], current[2]}, false},
        {"one added", {current[0], current[1], current[2], current[3], field("extra")}, false},
        {"one renamed", {field("naam2"), current[1], current[2], current[3]}, false},
        {"a name twice", {current[0], current[0], current[2], current[3]}, false},
        {"text becomes image", {field("naam", "image"), current[1], current[2], current[3]}, false},
        {"an image becomes text", {current[0], current[1], field("logo"), current[3]}, false},
        {"text becomes a dropdown with choices", {field("naam", "dropdown", {{"choices", texts({"a", "b"})}}), current[1], current[2], current[3]}, true},
        {"a dropdown without choices", {field("naam", "dropdown"), current[1], current[2], current[3]}, false},
        {"a blank choice", {field("naam", "dropdown", {{"choices", texts({" "})}}), current[1], current[2], current[3]}, false},
        {"101 choices", {field("naam", "dropdown", {{"choices", texts(std::vector<std::string>(101, "x"))}}), current[1], current[2], current[3]}, false},
        {"a blank title", {retitled(0, "  "), current[1], current[2], current[3]}, false},
        {"a title of 201 characters", {retitled(0, std::string(201, 't')), current[1], current[2], current[3]}, false},
        {"an unknown type", {field("naam", "number"), current[1], current[2], current[3]}, false},
        {"a row added inside the array", {current[0], current[1], current[2], field("regels", "array", {{"fields", AnyValue(A{field("a"), field("b")})}})}, false},
    };
    // EXPECT lets the remaining rows run after one fails, and the text in `why` tells which row it
    // was.
    for (const auto& c : cases) EXPECT_EQ(isValidProposedFields(c.proposed, current, 0), c.valid) << c.why;
    // Nesting: five levels inside are checked like the top; six are refused.
    EXPECT_TRUE(isValidProposedFields(A{nested(5)}, A{nested(5)}, 0));
    // Proposal and current are the same tree, so names, titles and types cannot be the reason for
    // the refusal. Only the depth differs from the check above: leaf now sits inside n0 to n5
    // instead of n0 to n4.
    EXPECT_FALSE(isValidProposedFields(A{nested(6)}, A{nested(6)}, 0));
}

TEST(TemplateRecords, Audiences)
{
    // Without a key the map holds the mode alone, which is how the rows for a missing list and for
    // an unknown mode are made.
    const auto audience = [](std::string mode, std::string key = {}, AnyValue list = {}) {
        M keys{{"mode", AnyValue(std::move(mode))}};
        if (!key.empty()) keys.insert_or_assign(std::move(key), std::move(list));
        return AnyValue(std::move(keys));
    };
    std::vector<std::string> many;
    // The paths run from medewerkers/p0 to medewerkers/p1000 and all differ, so the refusal of
    // this list cannot come from the rule against duplicates.
    for (int i = 0; i < 1001; ++i) many.push_back("medewerkers/p" + std::to_string(i));
    struct Case { const char* why; std::optional<AnyValue> audience; bool school; bool valid; };
    // The rows for people differ in the school flag: such an audience needs a school. A leading
    // blank is refused in a person's path but accepted in a department name, since a path has to
    // start with its collection and a department is free text.
    const std::vector<Case> cases{
        {"none", std::nullopt, false, true},
        {"the whole school", audience("school"), false, true},
        {"people in a school", audience("people", "personPaths", texts({"medewerkers/a1", "leerlingen/b-2"})), true, true},
        {"people for the organisation", audience("people", "personPaths", texts({"medewerkers/a1"})), false, false},
        {"a path with a leading blank", audience("people", "personPaths", texts({" medewerkers/a1"})), true, false},
        {"a path of another collection", audience("people", "personPaths", texts({"ouders/a1"})), true, false},
        {"a department with a leading blank", audience("departments", "departments", texts({" Onderbouw"})), true, true},
        {"a department twice", audience("departments", "departments", texts({"A", "A"})), true, false},
        {"1,001 people", audience("people", "personPaths", texts(many)), true, false},
        {"no list", audience("departments"), true, false},
        {"an empty map", AnyValue(M{}), true, false},
        {"an unknown mode", audience("klas"), true, false},
    };
    // A null pointer stands for a template that has no audience at all, which is valid; an
    // audience that is present but empty is not.
    for (const auto& c : cases) EXPECT_EQ(isValidTemplateAudience(c.audience ? &*c.audience : nullptr, c.school), c.valid) << c.why;
}

TEST(TemplateRecords, ProposalsApplyOnlyWhenEveryCheckHolds)
{
    // The form in `current` is built from these same fields, so fields and form agree before a
    // proposal is applied.
    const A fields{field("naam"), field("toelichting")};
    const AnyValue current(M{{"id", AnyValue("t1")}, {"name", AnyValue("Brief")}, {"visualType", AnyValue("brief")}, {"fields", AnyValue(fields)},
                             {"surveyJson", AnyValue(surveyJsonForFields("Brief", fields))}, {"storagePath", AnyValue("tenantDocs/x")}});
    // The name carries blanks on both sides to show the trimming later on. Fields, kind, audience
    // and form are left out, so this plain proposal also shows that those may be missing; the rows
    // add them one at a time.
    const AnyValue base(M{{"name", AnyValue("  Brief ouders ")}, {"description", AnyValue("Voor ouders")}, {"enabled", AnyValue(true)}});
    struct Case { const char* why; AnyValue proposal; bool school; bool applied; };
    // Rows change one key of `base`, so a refusal belongs to that key. The row without a
    // description edits a copy of the map by hand, because with() can set a key but not take one
    // away.
    const std::vector<Case> cases{
        {"a plain proposal", base, false, true},
        {"a name of blanks", with(base, "name", AnyValue("   ")), false, false},
        {"a name of 121 characters", with(base, "name", AnyValue(std::string(121, 'n'))), false, false},
        {"no description", AnyValue([&] { auto keys = *base.mapValue(); keys.erase("description"); return keys; }()), false, false},
        {"a description of 501 characters", with(base, "description", AnyValue(std::string(501, 'd'))), false, false},
        {"the switch as text", with(base, "enabled", AnyValue("true")), false, false},
        {"an unknown kind", with(base, "visualType", AnyValue("poster")), false, false},
        {"a kind that is no text is ignored", with(base, "visualType", AnyValue(3)), false, true},
        {"people for the organisation", with(base, "audience", AnyValue(M{{"mode", AnyValue("people")}, {"personPaths", texts({"medewerkers/a"})}})), false, false},
        {"people in a school", with(base, "audience", AnyValue(M{{"mode", AnyValue("people")}, {"personPaths", texts({"medewerkers/a"})}})), true, true},
        {"a dropped field", with(base, "fields", AnyValue(A{fields[0]})), false, false},
        {"a record over 900,000 bytes", with(base, "surveyJson", AnyValue(M{{"title", AnyValue(std::string(900'001, 'x'))}})), false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(applyTemplateProposal(current, c.proposal, c.school, now).has_value(), c.applied) << c.why;

    // The number under visualType is accepted but not used, so the result has to fall back on the
    // kind in `current`.
    const auto plain = *applyTemplateProposal(current, with(base, "visualType", AnyValue(3)), false, now);
    EXPECT_EQ(*plain["name"], AnyValue("Brief ouders"));
    EXPECT_EQ(*plain["title"], AnyValue("Brief ouders"));
    EXPECT_EQ(*plain["visualType"], AnyValue("brief")) << "the current kind stays";
    EXPECT_EQ(*plain["storagePath"], AnyValue("tenantDocs/x")) << "other keys are carried along";
    EXPECT_EQ(*plain["updatedAt"], AnyValue(now));

    // Changed fields without a form of its own: the form follows them, titled by the trimmed name.
    const A reordered{with(fields[1], "title", AnyValue("Uitleg")), fields[0]};
    const auto followed = *applyTemplateProposal(current, with(base, "fields", AnyValue(reordered)), false, now);
    EXPECT_EQ(*(*followed["surveyJson"])["title"], AnyValue("Brief ouders"));
    const auto& elements = *(*(*(*followed["surveyJson"])["pages"])[0])["elements"]->arrayValue();
    EXPECT_EQ(*elements[0]["title"], AnyValue("Titel naam"));
    EXPECT_EQ(*elements[1]["title"], AnyValue("Uitleg"));
    // A form sent with the proposal is kept as sent.
    const AnyValue own(M{{"title", AnyValue("Eigen")}, {"pages", AnyValue(A{})}});
    // The changed fields are the same as in the proposal above and only the form is added. With
    // its own title and no pages, it cannot be mistaken for a form built from the fields.
    const auto sent = *applyTemplateProposal(current, with(with(base, "fields", AnyValue(reordered)), "surveyJson", own), false, now);
    EXPECT_EQ(*sent["surveyJson"], own);
}

TEST(TemplateRecords, ListOperationsById)
{
    const AnyValue a(M{{"id", AnyValue("a")}, {"name", AnyValue("A")}});
    const AnyValue b(M{{"id", AnyValue("b")}});
    const AnyValue anonymous(M{{"name", AnyValue("zonder id")}});
    // An entry without an id matches no id and therefore stays. The parentheses around the
    // expected list keep the macro from splitting it at its commas.
    EXPECT_EQ(removingTemplate(A{a, anonymous, b}, "a"), (A{anonymous, b}));
    const AnyValue revisedA(M{{"id", AnyValue("a")}, {"name", AnyValue("A2")}});
    // Both entries with the id are replaced, each at its own place, and b between them is left
    // alone.
    EXPECT_EQ(replacingTemplate(A{a, b, a}, revisedA), (A{revisedA, b, revisedA}));
    const AnyValue revisedAnonymous(M{{"name", AnyValue("nieuw")}});
    // Here a missing id matches a missing id: both nameless-id entries are replaced, while the
    // entry that has an id is not.
    EXPECT_EQ(replacingTemplate(A{anonymous, a, anonymous}, revisedAnonymous), (A{revisedAnonymous, a, revisedAnonymous}));
}

} // namespace
} // namespace Korvane::Admin
