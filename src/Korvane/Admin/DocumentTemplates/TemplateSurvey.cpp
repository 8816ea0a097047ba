// How a document template's fields become its survey form, built new or brought in line with changed fields.

#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer goes into `value` itself, so it holds only while that value lives unchanged. Null
// means a missing key as well as a member that is no text.
const std::string* textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}
// A field without a text "type" counts as "text", so the rules below need no case for a missing
// kind.
std::string fieldType(const AnyValue& field)
{
    const auto* type = textAt(field, "type");
    return type ? *type : "text";
}
// All or nothing: one item that is no map makes the result null, so callers use mapValue() on the
// items unchecked. An empty list is not null, which keeps a container without children apart from
// a leaf.
const AnyValue::Array* mapList(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    if (!member || !member->arrayValue()) return nullptr;
    const auto& list = *member->arrayValue();
    return std::ranges::all_of(list, [](const AnyValue& item) { return item.mapValue() != nullptr; }) ? &list : nullptr;
}
AnyValue::Array elementsFor(const AnyValue::Array& fields)
{
    AnyValue::Array elements;
    for (const auto& field : fields) elements.push_back(surveyElementForField(field));
    return elements;
}
// Names are equal when both are the same text or both are missing.
std::optional<std::string> nameOf(const AnyValue& value)
{
    const auto* name = textAt(value, "name");
    return name ? std::optional<std::string>(*name) : std::nullopt;
}
// An element with an "elements" list is a container, and its own name is not collected. A leaf
// without a name goes in as the empty text, the form in which updatedSurveyJson looks up a
// nameless field.
void collectLeafNames(const AnyValue::Array& elements, std::set<std::string>& names)
{
    for (const auto& element : elements) {
        if (const auto* children = mapList(element, "elements")) collectLeafNames(*children, names);
        else names.insert(nameOf(element).value_or(""));
    }
}
// Order and nesting come from the elements: a container is copied with its children reconciled, a
// leaf that has a field is updated from it, and other leaves go unless they only display. New
// fields are not added here; the callers append them. `used` gathers the matched names at every
// depth.
AnyValue::Array reconcile(const AnyValue::Array& elements, const AnyValue::Array& fields, std::set<std::string>& used)
{
    AnyValue::Array kept;
    for (const auto& element : elements) {
        if (const auto* children = mapList(element, "elements")) {
            auto container = element;
            container.mapValue()->insert_or_assign("elements", AnyValue(reconcile(*children, fields, used)));
            kept.push_back(std::move(container));
            continue;
        }
        const auto name = nameOf(element);
        // When two fields share a name, the first decides. This comes before the check on display
        // kinds, so an "html" element named like a field is updated as that field's element.
        const auto field = std::ranges::find_if(fields, [&](const AnyValue& candidate) { return nameOf(candidate) == name; });
        if (field != fields.end()) {
            used.insert(name.value_or(""));
            kept.push_back(updatedSurveyElement(*field, element));
            continue;
        }
        // Display elements belong to no field.
        const auto* type = textAt(element, "type");
        if (type && (*type == "html" || *type == "expression" || *type == "image")) kept.push_back(element);
    }
    return kept;
}

} // namespace

bool isImageTemplateField(const AnyValue& field)
{
    if (fieldType(field) == "image") return true;
    // Underscores and digits are word characters here: "school-logo" and "Foto leerling" match,
    // "school_logo" and "logo2" do not.
    static const QRegularExpression words(QStringLiteral("\\b(logo|image|afbeelding|foto|photo|beeld|handtekening|signature)\\b"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto* name = textAt(field, "name");
    return name && words.match(QString::fromStdString(*name)).hasMatch();
}

bool isLongTextTemplateField(const AnyValue& field)
{
    if (fieldType(field) == "comment") return true;
    const auto* name = textAt(field, "name");
    if (!name) return false;
    static const std::regex outside("[^a-z0-9]+");
    // "Korte toelichting" becomes "kortetoelichting" and ends with the stem "toelichting". Digits
    // stay, so "Tekst 2" becomes "tekst2" and matches no stem.
    const auto normalised = std::regex_replace(QString::fromStdString(*name).toLower().toStdString(), outside, "");
    static constexpr std::array<std::string_view, 21> stems{
        "brieftekst", "tekst", "inleiding", "notitie", "samenvatting", "informatie", "afsluiting", "kerntekst", "omschrijving", "beschrijving",
        "toelichting", "inhoud", "context", "achtergrond", "conclusie", "advies", "opmerking", "opmerkingen", "motivatie", "evaluatie", "verslag"};
    return std::ranges::any_of(stems, [&](std::string_view stem) { return std::string_view(normalised).ends_with(stem); });
}

// The order of the tests decides: "array", then pictures, then long text, then the rest. A "text"
// field named "Logo" thus becomes a file element, and one named "Opmerkingen" a comment of five
// rows.
AnyValue surveyElementForField(const AnyValue& field)
{
    const auto name = nameOf(field).value_or("");
    const auto* title = textAt(field, "title");
    const auto* required = field["required"];
    // An empty title counts as missing and gives way to the name. A "required" that is missing or
    // no boolean gives false.
    AnyValue::Map element{{"name", AnyValue(name)}, {"title", AnyValue(title && !title->empty() ? *title : name)},
                          {"isRequired", AnyValue(required && required->boolValue() == true)}};
    const auto type = fieldType(field);
    const auto set = [&](std::string key, AnyValue value) { element.insert_or_assign(std::move(key), std::move(value)); };
    if (type == "array") {
        const auto* rows = mapList(field, "fields");
        set("type", "paneldynamic");
        set("panelCount", 1);
        set("minPanelCount", 0);
        set("panelAddText", "Regel toevoegen");
        set("panelRemoveText", "Regel verwijderen");
        set("templateElements", AnyValue(elementsFor(rows ? *rows : AnyValue::Array{})));
        return AnyValue(std::move(element));
    }
    if (isImageTemplateField(field)) {
        set("type", "file");
        set("acceptedCategories", AnyValue(AnyValue::Array{AnyValue("image")}));
        set("acceptedTypes", "image/*");
        set("allowMultiple", false);
        set("storeDataAsText", false);
        set("waitForUpload", true);
        set("showPreview", true);
        set("allowImagesPreview", true);
        return AnyValue(std::move(element));
    }
    if (isLongTextTemplateField(field)) {
        set("type", "comment");
        set("rows", 5);
        set("autoGrow", true);
    } else {
        set("type", type == "boolean" ? "boolean" : "text");
    }
    if (type == "date") set("inputType", "date");
    return AnyValue(std::move(element));
}

SurveyMap surveyJsonForFields(std::string_view title, const AnyValue::Array& fields)
{
    AnyValue::Map page{{"name", AnyValue("template")}, {"elements", AnyValue(elementsFor(fields))}};
    return {{"title", AnyValue(title)}, {"showQuestionNumbers", AnyValue("off")}, {"pages", AnyValue(AnyValue::Array{AnyValue(std::move(page))})}};
}

AnyValue updatedSurveyElement(const AnyValue& field, const AnyValue& element)
{
    auto updated = element;
    // An element that is no map has nothing to keep; without this the next line would have no map
    // to refer to.
    if (!updated.mapValue()) updated = AnyValue(AnyValue::Map{});
    auto& keys = *updated.mapValue();
    if (const auto* name = field["name"]) keys.insert_or_assign("name", *name);
    else keys.erase("name");
    if (const auto* title = field["title"]) keys.insert_or_assign("title", *title);
    else if (const auto* name = field["name"]) keys.insert_or_assign("title", *name);
    else keys.erase("title");
    const auto type = fieldType(field);
    if (type == "array") {
        keys.insert_or_assign("type", AnyValue("paneldynamic"));
        // Read from `element`, not from `updated`, so the pointer stays valid while `keys`
        // changes.
        const auto* existing = mapList(element, "templateElements");
        const auto* rows = mapList(field, "fields");
        const auto& rowFields = rows ? *rows : AnyValue::Array{};
        std::set<std::string> used;
        auto reconciled = reconcile(existing ? *existing : AnyValue::Array{}, rowFields, used);
        // Rows that no element took up come last: rows a, b, c with elements c, a give c, a, b.
        for (const auto& row : rowFields)
            if (!used.contains(nameOf(row).value_or(""))) reconciled.push_back(surveyElementForField(row));
        keys.insert_or_assign("templateElements", AnyValue(std::move(reconciled)));
    } else if (type == "image") {
        keys.insert_or_assign("type", AnyValue("file"));
    } else if (type == "date") {
        keys.insert_or_assign("type", AnyValue("text"));
        keys.insert_or_assign("inputType", AnyValue("date"));
    } else if (type == "dropdown") {
        keys.insert_or_assign("type", AnyValue("dropdown"));
        const auto* choices = field["choices"];
        const auto* own = element["choices"];
        // The field's choices go first, then the element's own, then an empty list, so a dropdown
        // has the key in every case.
        keys.insert_or_assign("choices", choices ? *choices : own ? *own : AnyValue(AnyValue::Array{}));
        keys.erase("inputType");
    } else {
        const auto* current = textAt(element, "type");
        // A text field whose element is a comment stays one, so a long-text element chosen by name
        // does not shrink to a single line.
        keys.insert_or_assign("type", AnyValue(type == "text" && current && *current == "comment" ? std::string("comment") : type));
        keys.erase("inputType");
        keys.erase("choices");
    }
    return updated;
}

SurveyMap updatedSurveyJson(const SurveyMap& existing, std::string_view title, const AnyValue::Array& fields)
{
    // This copy has to live to the end of the function, because `pages` and the lists read from it
    // point into it.
    const AnyValue whole(existing);
    const auto* pages = mapList(whole, "pages");
    if (!pages || pages->empty()) return surveyJsonForFields(title, fields);
    // A field is new when no leaf of the old form has its name. With leaves a, b and fields b, c,
    // the a goes, b is updated where it stands and c is added to the last page.
    std::set<std::string> known;
    for (const auto& page : *pages)
        if (const auto* elements = mapList(page, "elements")) collectLeafNames(*elements, known);
    std::set<std::string> used;
    AnyValue::Array reconciled;
    for (const auto& page : *pages) {
        auto copy = page;
        const auto* elements = mapList(page, "elements");
        copy.mapValue()->insert_or_assign("elements", AnyValue(reconcile(elements ? *elements : AnyValue::Array{}, fields, used)));
        reconciled.push_back(std::move(copy));
    }
    // There is at least one page, and the loop gave each page an "elements" list, even one that
    // had none, so back() and at() find what they need.
    auto& last = *reconciled.back().mapValue()->at("elements").arrayValue();
    for (const auto& field : fields)
        if (!known.contains(nameOf(field).value_or(""))) last.push_back(surveyElementForField(field));
    auto updated = existing;
    updated.insert_or_assign("pages", AnyValue(std::move(reconciled)));
    updated.insert_or_assign("title", AnyValue(title));
    return updated;
}

bool isSafeFieldName(std::string_view name)
{
    static const std::regex pattern("^[A-Za-z_][A-Za-z0-9_-]*$");
    // The length is tested before the pattern, so the regex sees 100 characters at most. "naam_1"
    // passes; "1naam" and "naam leerling" do not.
    if (name.empty() || name.size() > 100 || !std::regex_match(name.begin(), name.end(), pattern)) return false;
    // These fit the pattern but are built-in member names of JavaScript objects, with which a key
    // of that name could collide.
    return name != "__proto__" && name != "constructor" && name != "prototype";
}

AnyValue defaultConfigurationValue(std::string_view type)
{
    if (type == "boolean") return AnyValue(false);
    if (type == "number") return AnyValue(0);
    if (type == "object") return AnyValue(AnyValue::Map{});
    if (type == "array") return AnyValue(AnyValue::Array{});
    return AnyValue("");
}

} // namespace Korvane::Admin
