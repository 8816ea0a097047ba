// Reading and editing a start step's intake form as questions and as JSON text.

#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/WorkflowGraph/WorkflowIntakeDesign.h"

#include "DesktopCore/JSONValue.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>

namespace Korvane {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

namespace {

// Keeps an intake form as one generic map and gives access by index to the elements of its first
// page. Readers go through questions(), which copies the elements out; an editor changes that copy
// and hands it to setQuestions, which writes it into the stored first page, so other pages and
// other keys survive. Nothing is cached between calls, so an index refers to the list as it stands
// at that moment. json and applyJSON work on the whole map instead.
AnyValue blankPage() { return AnyValue::map({{"name", "page1"}, {"elements", AnyValue(AnyValue::Array{})}}); }

// An empty array passes too, so callers that need a first element also test for emptiness. A
// single entry that is no map rejects the whole list, which lets callers dereference mapValue() of
// its entries unchecked.
bool isListOfMaps(const AnyValue* value)
{
    return value && value->arrayValue() &&
           std::ranges::all_of(*value->arrayValue(), [](const AnyValue& entry) { return entry.mapValue() != nullptr; });
}

const AnyValue* at(const Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// A localised text map: the language's entry, else "default", else nothing.
std::string localized(const AnyValue* value, std::string_view language)
{
    if (!value) return {};
    if (const auto* text = value->stringValue()) return *text;
    if (const auto* map = value->mapValue()) {
        // An entry under the language that is no text is passed over, so "default" still gets its
        // turn; an empty text counts as found and is returned empty.
        for (std::string_view key : {language, std::string_view("default")})
            if (const auto* entry = at(*map, key); entry && entry->stringValue()) return *entry->stringValue();
    }
    return {};
}

// Writes into a localised text map under the language when it has that entry, else "default";
// any other value becomes the plain text.
AnyValue withLocalized(const AnyValue* value, std::string text, std::string_view language)
{
    if (value && value->mapValue()) {
        Map map = *value->mapValue();
        // With {"default": "Naam"} and language "nl" the new text replaces "default" and no "nl"
        // entry appears; once the map holds an "nl" entry, only that one changes.
        map.insert_or_assign(map.contains(std::string(language)) ? std::string(language) : std::string("default"), AnyValue(std::move(text)));
        return AnyValue(std::move(map));
    }
    return AnyValue(std::move(text));
}

// Gathers the texts under "name" from the node and from what it reaches through the three
// container keys; names elsewhere, such as inside choices, are not looked at. A list and the maps
// in it take one level each, so one step of form nesting uses two levels of the limit, and names
// below the limit are not collected.
void collectNames(const AnyValue& node, std::set<std::string>& names, int depth = 0)
{
    if (depth > 64) return;
    if (const auto* list = node.arrayValue()) {
        for (const auto& entry : *list) collectNames(entry, names, depth + 1);
        return;
    }
    const auto* map = node.mapValue();
    if (!map) return;
    if (const auto* name = at(*map, "name"); name && name->stringValue()) names.insert(*name->stringValue());
    for (std::string_view key : {"pages", "elements", "templateElements"})
        if (const auto* inner = at(*map, key)) collectNames(*inner, names, depth + 1);
}

std::string trimmedBlanks(const QString& part)
{
    return trimmedHorizontal(QStringView(part)).toString().toStdString();
}

} // namespace

const std::array<WorkflowIntakeDesign::QuestionType, 6>& WorkflowIntakeDesign::questionTypes()
{
    static const std::array<QuestionType, 6> types{{
        {"text", "NATIVE.ASSISTANTS.INTAKE_TYPE_TEXT", false},
        {"comment", "NATIVE.ASSISTANTS.INTAKE_TYPE_COMMENT", false},
        {"radiogroup", "NATIVE.ASSISTANTS.INTAKE_TYPE_RADIOGROUP", true},
        {"checkbox", "NATIVE.ASSISTANTS.INTAKE_TYPE_CHECKBOX", true},
        {"dropdown", "NATIVE.ASSISTANTS.INTAKE_TYPE_DROPDOWN", true},
        {"boolean", "SHARED.WORKFLOW.TRIAGE_TYPE_BOOLEAN", false},
    }};
    return types;
}

// A type that is not in the table counts as having no choices.
bool WorkflowIntakeDesign::hasChoices(std::string_view type)
{
    return std::ranges::any_of(questionTypes(), [&](const QuestionType& t) { return t.type == type && t.hasChoices; });
}

// Wraps the text in a function that returns it on each call, so both constructors share one path.
WorkflowIntakeDesign::WorkflowIntakeDesign(const std::optional<Map>& form, std::string language)
    : WorkflowIntakeDesign(form, [language = std::move(language)] { return language; })
{
}

WorkflowIntakeDesign::WorkflowIntakeDesign(const std::optional<Map>& form, std::function<std::string()> language)
    : language_(std::move(language))
{
    loadForm(form);
}

// Replaces whatever form was held. A "pages" value that is missing, empty or has an entry that is
// no map gives way to one blank page; the other top-level keys stay.
void WorkflowIntakeDesign::loadForm(const std::optional<Map>& form)
{
    form_ = form.value_or(Map{});
    const auto* pages = at(form_, "pages");
    if (!isListOfMaps(pages) || pages->arrayValue()->empty()) form_.insert_or_assign("pages", AnyValue::array({blankPage()}));
}

// The result is a copy, so changing it does nothing to the form until it goes through
// setQuestions. The page list is tested again here because applyJSON can store a form without one.
std::vector<Map> WorkflowIntakeDesign::questions() const
{
    const auto* pages = at(form_, "pages");
    if (!isListOfMaps(pages) || pages->arrayValue()->empty()) return {};
    const auto* elements = at(*pages->arrayValue()->front().mapValue(), "elements");
    if (!isListOfMaps(elements)) return {};
    std::vector<Map> list;
    for (const auto& entry : *elements->arrayValue()) list.push_back(*entry.mapValue());
    return list;
}

void WorkflowIntakeDesign::setQuestions(std::vector<Map> questions)
{
    AnyValue::Array pages;
    if (const auto* stored = at(form_, "pages"); isListOfMaps(stored)) pages = *stored->arrayValue();
    if (pages.empty()) pages.push_back(AnyValue::map({{"name", "page1"}}));
    // The page map is copied and only its "elements" entry replaced, so a title or any other key
    // of the page remains.
    Map first = *pages.front().mapValue();
    AnyValue::Array elements;
    for (auto& question : questions) elements.emplace_back(std::move(question));
    first.insert_or_assign("elements", AnyValue(std::move(elements)));
    pages.front() = AnyValue(std::move(first));
    form_.insert_or_assign("pages", AnyValue(std::move(pages)));
}

std::string WorkflowIntakeDesign::localizedValue(std::size_t index, std::string_view key) const
{
    const auto list = questions();
    return index < list.size() ? localized(at(list[index], key), language()) : std::string();
}

void WorkflowIntakeDesign::setLocalizedValue(std::size_t index, std::string_view key, std::string value)
{
    auto list = questions();
    if (index >= list.size()) return;
    // The old value is read and merged while the arguments are evaluated, before insert_or_assign
    // replaces it, so the pointer from at() is still valid when it is used.
    list[index].insert_or_assign(std::string(key), withLocalized(at(list[index], key), std::move(value), language()));
    setQuestions(std::move(list));
}

bool WorkflowIntakeDesign::required(std::size_t index) const
{
    const auto list = questions();
    if (index >= list.size()) return false;
    const auto* flag = at(list[index], "isRequired");
    return flag && flag->boolValue() && *flag->boolValue();
}

void WorkflowIntakeDesign::setRequired(std::size_t index, bool required)
{
    auto list = questions();
    if (index >= list.size()) return;
    list[index].insert_or_assign("isRequired", AnyValue(required));
    setQuestions(std::move(list));
}

// A "text" that is a text or a map wins, even if it yields an empty result. Otherwise "value" is
// shown, as it is when it is a text and as JSON when it is not.
std::string WorkflowIntakeDesign::choiceText(const AnyValue& choice, std::string_view language)
{
    if (const auto* text = choice.stringValue()) return *text;
    const auto* map = choice.mapValue();
    if (!map) return {};
    const auto* text = at(*map, "text");
    if (text && (text->mapValue() || text->stringValue())) return localized(text, language);
    if (const auto* value = at(*map, "value")) {
        if (const auto* plain = value->stringValue()) return *plain;
        return DesktopCore::JSONValue::fromAny(*value).jsonString();
    }
    return {};
}

std::string WorkflowIntakeDesign::choicesText(std::size_t index) const
{
    const auto list = questions();
    if (index >= list.size()) return {};
    const auto* choices = at(list[index], "choices");
    if (!choices || !choices->arrayValue()) return {};
    std::string joined;
    for (std::size_t i = 0; i < choices->arrayValue()->size(); ++i)
        joined += (i == 0 ? "" : ", ") + choiceText((*choices->arrayValue())[i], language());
    return joined;
}

// Pairs a new text with the old choice at the same position. An unchanged text returns the old
// entry whole, so its value and extra keys survive. A plain "Rood" changed to "Red" becomes
// {"value": "Rood", "text": "Red"}, which keeps the old value. A position past the old list gives
// plain text.
AnyValue WorkflowIntakeDesign::mergeChoice(std::size_t index, const std::string& text, const AnyValue::Array& old, std::string_view language)
{
    if (index >= old.size()) return AnyValue(text);
    const AnyValue& entry = old[index];
    if (choiceText(entry, language) == text) return entry;
    if (const auto* plain = entry.stringValue()) return AnyValue::map({{"value", *plain}, {"text", text}});
    if (const auto* map = entry.mapValue()) {
        Map merged = *map;
        const auto* current = at(merged, "text");
        merged.insert_or_assign("text", current && current->mapValue() ? withLocalized(current, text, language) : AnyValue(text));
        return AnyValue(std::move(merged));
    }
    return AnyValue(text);
}

void WorkflowIntakeDesign::setChoicesText(std::size_t index, std::string_view text)
{
    auto list = questions();
    if (index >= list.size()) return;
    AnyValue::Array old;
    if (const auto* choices = at(list[index], "choices"); choices && choices->arrayValue()) old = *choices->arrayValue();
    AnyValue::Array merged;
    for (const auto& part : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(u',')) {
        auto trimmed = trimmedBlanks(part);
        if (trimmed.empty()) continue;
        // The position is the number of parts kept so far, so empty parts take none: in "a,,b" the
        // text b pairs with the old choice at 1, not 2.
        merged.push_back(mergeChoice(merged.size(), trimmed, old, language()));
    }
    list[index].insert_or_assign("choices", AnyValue(std::move(merged)));
    setQuestions(std::move(list));
}

std::string WorkflowIntakeDesign::uniqueQuestionName() const
{
    std::set<std::string> names;
    collectNames(AnyValue(form_), names);
    // With two questions on the first page the search begins at vraag3 and goes on to vraag4 if
    // any collected name, on whichever page, is already vraag3.
    auto n = questions().size() + 1;
    while (names.contains("vraag" + std::to_string(n))) ++n;
    return "vraag" + std::to_string(n);
}

void WorkflowIntakeDesign::addQuestion()
{
    auto list = questions();
    list.push_back({{"type", AnyValue("text")}, {"name", AnyValue(uniqueQuestionName())}, {"title", AnyValue("")}, {"isRequired", AnyValue(false)}});
    setQuestions(std::move(list));
}

void WorkflowIntakeDesign::move(std::size_t index, int by)
{
    auto list = questions();
    // Computed as a signed number, so index 0 with `by` -1 gives -1 and is refused instead of
    // wrapping to a huge index. A larger distance exchanges the two questions and does not shift
    // those in between.
    const auto target = static_cast<std::ptrdiff_t>(index) + by;
    if (index >= list.size() || target < 0 || target >= static_cast<std::ptrdiff_t>(list.size())) return;
    std::swap(list[index], list[static_cast<std::size_t>(target)]);
    setQuestions(std::move(list));
}

void WorkflowIntakeDesign::remove(std::size_t index)
{
    auto list = questions();
    if (index >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    setQuestions(std::move(list));
}

std::string WorkflowIntakeDesign::json() const
{
    auto written = DesktopCore::JSONValue::fromAny(AnyValue(form_)).write(true);
    return written ? *written : std::string("{}");
}

std::optional<std::string> WorkflowIntakeDesign::applyJSON(std::string_view text)
{
    auto parsed = DesktopCore::JSONValue::parse(text);
    if (!parsed) return parsed.error().message;
    const auto value = parsed->anyValue();
    // Well-formed, but of the wrong kind: the caller words it.
    if (!value.mapValue()) return std::string();
    // Stored as given: unlike loadForm this adds no page, so questions() is empty for a form
    // without pages until setQuestions creates the first one.
    form_ = *value.mapValue();
    return std::nullopt;
}

} // namespace Korvane
