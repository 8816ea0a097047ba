// Template fields as survey form JSON, as tables: the element each field becomes (pictures and long
// texts told by name, dates, arrays), the update that keeps an author's arrangement, and the name
// check and defaults of configuration fields.

#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = AnyValue::Map;
using A = AnyValue::Array;

// Entries in more are applied last with insert_or_assign, so a "name" or "type" given there
// replaces the one from the first two arguments instead of being dropped as a duplicate. The other
// keys, such as "choices", "fields" or "required", are simply added.
AnyValue field(std::string name, std::string type = "text", M more = {})
{
    M keys{{"name", AnyValue(std::move(name))}, {"type", AnyValue(std::move(type))}};
    for (auto& [key, value] : more) keys.insert_or_assign(key, value);
    return AnyValue(std::move(keys));
}
std::string typeOf(const AnyValue& element)
{
    const auto* type = element["type"];
    return type && type->stringValue() ? *type->stringValue() : "<none>";
}
// The result refers into the survey itself, so pass a named survey that outlives it, not a
// temporary. A survey without "pages" throws from at(), but the page index and the "elements" key
// are not checked: the page must exist and must hold an element array.
const AnyValue::Array& elementsOf(const SurveyMap& survey, std::size_t page = 0)
{
    return *(*survey.at("pages").arrayValue())[page]["elements"]->arrayValue();
}

TEST(TemplateSurvey, ElementsByKind)
{
    // Keys must be present and absent ones must be missing; their values are not compared here.
    // The text in why is printed on failure to tell which row of the table broke.
    struct Case { const char* why; AnyValue field; std::string type; std::vector<std::string> keys; std::vector<std::string> absent; };
    // The two name rules differ in where the word may stand. "Handtekening directeur" is a picture
    // although its picture word comes first, while a long-text stem counts only at the end: "Korte
    // toelichting" becomes a comment, but "Tekst 2" ends in a digit and stays a text.
    const std::vector<Case> cases{
        {"a picture word as a whole word", field("Handtekening directeur"), "file",
         {"acceptedCategories", "acceptedTypes", "allowMultiple", "storeDataAsText", "waitForUpload", "showPreview", "allowImagesPreview"}, {"rows"}},
        {"no word boundary before logo", field("schoollogo"), "text", {}, {"acceptedTypes"}},
        {"the picture test on the name comes before the type", field("Foto toestemming", "boolean"), "file", {"acceptedTypes"}, {}},
        {"a picture by type", field("x", "image"), "file", {"acceptedTypes"}, {}},
        {"a long-text stem at the end", field("Korte toelichting"), "comment", {"rows", "autoGrow"}, {"inputType"}},
        {"a digit after the stem", field("Tekst 2"), "text", {}, {"rows"}},
        {"a date", field("datum", "date"), "text", {"inputType"}, {"rows"}},
        {"a long-text date keeps its input type", field("toelichting", "date"), "comment", {"inputType", "rows", "autoGrow"}, {}},
        {"a new dropdown is a text", field("keuze", "dropdown", {{"choices", AnyValue(A{AnyValue("a")})}}), "text", {}, {"choices"}},
        {"a boolean", field("akkoord", "boolean"), "boolean", {}, {}},
        {"an array with its rows", field("regels", "array", {{"fields", AnyValue(A{field("omschrijving"), field("bedrag")})}}), "paneldynamic",
         {"panelCount", "minPanelCount", "panelAddText", "panelRemoveText", "templateElements"}, {}},
    };
    // EXPECT is used throughout the loop, so one failing row does not hide the results of the rows
    // after it.
    for (const auto& c : cases) {
        const auto element = surveyElementForField(c.field);
        EXPECT_EQ(typeOf(element), c.type) << c.why;
        for (const auto& key : c.keys) EXPECT_NE(element[key], nullptr) << c.why << ": " << key;
        for (const auto& key : c.absent) EXPECT_EQ(element[key], nullptr) << c.why << ": " << key;
    }
    // This takes the array case by position, so it has to remain the last row of the table; add
    // new cases above it.
    const auto rows = surveyElementForField(cases.back().field);
    EXPECT_EQ(*rows["panelCount"], AnyValue(1));
    EXPECT_EQ(*rows["minPanelCount"], AnyValue(0));
    // Stops the test on a wrong size, because the next line indexes into the array.
    ASSERT_EQ(rows["templateElements"]->arrayValue()->size(), 2u);
    // The row field "omschrijving" was declared as plain text, so only its name can have made it a
    // comment.
    EXPECT_EQ(typeOf((*rows["templateElements"]->arrayValue())[0]), "comment") << "rows are built like fields";

    const auto survey = surveyJsonForFields("Rapport", A{field("klas", "text", {{"title", AnyValue("")}, {"required", AnyValue(true)}})});
    EXPECT_EQ(survey.at("title"), AnyValue("Rapport"));
    EXPECT_EQ(survey.at("showQuestionNumbers"), AnyValue("off"));
    EXPECT_EQ(*(*survey.at("pages").arrayValue())[0]["name"], AnyValue("template"));
    const auto& only = elementsOf(survey).at(0);
    EXPECT_EQ(*only["title"], AnyValue("klas")) << "the name stands in for an empty title";
    EXPECT_EQ(*only["isRequired"], AnyValue(true));
}

TEST(TemplateSurvey, UpdatesKeepTheAuthorsArrangement)
{
    // Display elements stay, elements of removed fields go, new fields join the last page.
    const SurveyMap arranged{{"title", AnyValue("Oud")}, {"locale", AnyValue("nl")},
                             {"pages", AnyValue(A{AnyValue(M{{"name", AnyValue("p1")},
                                                             {"elements", AnyValue(A{AnyValue(M{{"name", AnyValue("intro")}, {"type", AnyValue("html")}}),
                                                                                     AnyValue(M{{"name", AnyValue("oud")}, {"type", AnyValue("text")}})})}})})}};
    // Neither "intro" nor "oud" has a field in the new list. "intro" survives because it is an
    // html element, "oud" is dropped as a text element without its field, and "naam" is appended,
    // which leaves two elements in that order.
    auto updated = updatedSurveyJson(arranged, "Nieuw", A{field("naam")});
    EXPECT_EQ(updated.at("title"), AnyValue("Nieuw"));
    EXPECT_EQ(updated.at("locale"), AnyValue("nl")) << "other keys stay";
    ASSERT_EQ(elementsOf(updated).size(), 2u);
    EXPECT_EQ(*elementsOf(updated)[0]["name"], AnyValue("intro"));
    EXPECT_EQ(*elementsOf(updated)[1]["name"], AnyValue("naam"));

    // A comment stays a comment for a text field; a changed "required" is not carried over; a dropdown gets its choices.
    const auto built = surveyJsonForFields("R", A{field("toelichting"), field("keuze", "dropdown")});
    // The dropdown was first built as a text, since a new field of that type has no dropdown
    // element yet. This second pass turns the existing element into a real dropdown.
    const auto changed = updatedSurveyJson(built, "R", A{field("toelichting", "text", {{"required", AnyValue(true)}}),
                                                         field("keuze", "dropdown", {{"choices", AnyValue(A{AnyValue("a"), AnyValue("b")})}})});
    const auto& elements = elementsOf(changed);
    EXPECT_EQ(typeOf(elements[0]), "comment");
    EXPECT_EQ(*elements[0]["rows"], AnyValue(5));
    // The field now says required is true, yet the element keeps the false it was built with.
    // Dereferencing the key also shows that it is written for fields that are not required.
    EXPECT_EQ(*elements[0]["isRequired"], AnyValue(false));
    EXPECT_EQ(typeOf(elements[1]), "dropdown");
    EXPECT_EQ(*elements[1]["choices"], AnyValue(A{AnyValue("a"), AnyValue("b")}));

    // A container keeps its place and its own elements are reconciled; an array gains its new rows.
    const SurveyMap grouped{{"pages", AnyValue(A{AnyValue(M{{"name", AnyValue("p")},
                                                            {"elements", AnyValue(A{AnyValue(M{{"name", AnyValue("blok")}, {"type", AnyValue("panel")},
                                                                                               {"elements", AnyValue(A{surveyElementForField(field("naam")),
                                                                                                                       surveyElementForField(field("weg"))})}}),
                                                                                    surveyElementForField(field("regels", "array", {{"fields", AnyValue(A{field("a")})}}))})}})})}};
    // "naam" lives inside the panel, not directly on the page. It must be found there, or it would
    // be appended as a new field and the page would hold three elements instead of two.
    const auto regrouped = updatedSurveyJson(grouped, "T", A{field("naam"), field("regels", "array", {{"fields", AnyValue(A{field("a"), field("b")})}})});
    const auto& top = elementsOf(regrouped);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]["elements"]->arrayValue()->size(), 1u) << "the removed field leaves the panel";
    // The array element started with the row "a" alone; the update adds "b" to the existing
    // element, giving two.
    EXPECT_EQ(top[1]["templateElements"]->arrayValue()->size(), 2u);

    // No pages: built anew, nothing of the old form kept.
    const auto fresh = updatedSurveyJson({{"pages", AnyValue(A{})}, {"locale", AnyValue("nl")}}, "T", A{field("x")});
    // Comparing the whole map with a fresh build also proves that "locale" is gone, in contrast to
    // the first update above, where it stayed.
    EXPECT_EQ(fresh, surveyJsonForFields("T", A{field("x")}));
}

TEST(TemplateSurvey, FieldNamesAndDefaults)
{
    struct Case { std::string name; bool safe; };
    // The limit is inclusive: 100 characters pass and 101 fail. "prototype" and "__proto__" are
    // well formed but refused, being names with a special meaning on JavaScript objects; "_intern"
    // shows that a leading underscore is not the reason. "Constructor" passes with its capital.
    for (const auto& c : {Case{"", false}, Case{"1st", false}, Case{"met spatie", false}, Case{"prototype", false}, Case{"__proto__", false},
                          Case{std::string(101, 'a'), false}, Case{std::string(100, 'a'), true}, Case{"_intern", true}, Case{"a-b", true},
                          Case{"Constructor", true}})
        EXPECT_EQ(isSafeFieldName(c.name), c.safe) << c.name;
    EXPECT_EQ(defaultConfigurationValue("boolean"), AnyValue(false));
    EXPECT_EQ(defaultConfigurationValue("number"), AnyValue(0));
    // Objects and arrays start as empty containers rather than null or an empty string, so the
    // default already has the shape of its type.
    EXPECT_EQ(defaultConfigurationValue("object"), AnyValue(M{}));
    EXPECT_EQ(defaultConfigurationValue("array"), AnyValue(A{}));
    EXPECT_EQ(defaultConfigurationValue("string"), AnyValue(""));
    // A condition is stored as text, so it starts as the same empty string as a "string" field.
    EXPECT_EQ(defaultConfigurationValue("condition"), AnyValue(""));
}

} // namespace
} // namespace Korvane::Admin
