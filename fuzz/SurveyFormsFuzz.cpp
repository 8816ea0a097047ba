// Reads survey schemas, their translated copies and typed-form definitions as the backend sends
// them. Nothing may crash; a valid schema merges with itself into a valid schema, a translation
// merged into a valid schema keeps it valid, a localised field set to a text gives that text back,
// and parsed form fields keep to the nesting and row limits. Anything else aborts.
#include "Korvane/Forms/NativeTemplateField.h"
#include "Korvane/Surveys/SurveySchema.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

// Prints the input's name before aborting, because abort() ends the process at once and that line
// is the only trace of which input broke which rule.
void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

// Counts levels from the bottom up: a field without parts is 1, and a field with one row holding
// one such part is 2, since the row itself adds no level. It recurses as deep as the tree goes, so
// it relies on the parser to have bounded that depth.
int nesting(const NativeTemplateField& field)
{
    int deepest = 0;
    for (const auto& part : field.fields) deepest = std::max(deepest, nesting(part));
    for (const auto& row : field.rowFields)
        for (const auto& part : row) deepest = std::max(deepest, nesting(part));
    return deepest + 1;
}

void checkFields(const std::string& source, const std::vector<NativeTemplateField>& fields)
{
    for (const auto& field : fields) {
        if (nesting(field) > NativeTemplateField::maximumDepth) fail(source, "form fields nest past the limit");
        if (field.maxRows > NativeTemplateField::rowLimit) fail(source, "a repeating field offers too many rows");
        // Run only to see that no choice crashes the lookup; any label is accepted.
        for (const auto& choice : field.choices) (void)field.labelOf(choice);
    }
}

// `translated` may be null or hold something other than a map; the schema is then only merged with
// itself.
void checkSchema(const std::string& source, const AnyValue::Map& schema, const AnyValue* translated)
{
    // The promises below hold for valid schemas only, so any other input ends here as a pass.
    if (!isValidSurveySchema(schema)) return;
    const auto self = mergedSurveyTranslation(schema, schema);
    if (!self) fail(source, "a valid schema does not merge with itself");
    if (!isValidSurveySchema(*self)) fail(source, "a schema merged with itself is no longer valid");
    // A translation that does not merge is fine, unlike the merge with itself above; only a result
    // that was produced has to be valid.
    if (translated && translated->mapValue())
        if (const auto merged = mergedSurveyTranslation(schema, *translated->mapValue()); merged && !isValidSurveySchema(*merged))
            fail(source, "a merged translation made a valid schema invalid");
}

// Tries the same JSON value in several shapes, as a schema, a form field, a list of fields and a
// list of choices, so one input can reach many readers. Bytes that are not JSON count as a pass.
void check(const std::string& source, const std::string& bytes)
{
    const auto parsed = DesktopCore::JSONValue::parse(bytes);
    if (!parsed) return;
    const AnyValue value = parsed->anyValue();

    if (const AnyValue::Map* map = value.mapValue()) {
        checkSchema(source, *map, value["translated"]);
        // An input can carry its schema under "base" next to "translated", so the translation is
        // also merged into that inner schema.
        if (const AnyValue* base = value["base"]; base && base->mapValue()) checkSchema(source, *base->mapValue(), value["translated"]);
        checkFields(source, {NativeTemplateField::parse(*map)});
        (void)NativeTemplateField::depthOf(value);
        // Each member serves twice: its value as the existing field, of whatever type, and its key
        // as the text to set. A member "title" must afterwards read "title" both as the default
        // text and in nl, whatever the field held before.
        for (const auto& [key, field] : *map) {
            (void)localizedFieldText(&field, key);
            const AnyValue set = setLocalizedFieldText(&field, key);
            if (localizedFieldDefaultText(&set) != key) fail(source, "a localised field set to a text gives another");
            if (localizedFieldText(&set, "nl") != key) fail(source, "a localised field set to a text reads another in nl");
        }
    }
    // The first pointer is the value itself; the other two are null when there is no such member,
    // hence the test before the dereference.
    for (const AnyValue* list : {&value, value["fields"], value["elements"]})
        if (list) checkFields(source, NativeTemplateField::parseList(*list));
    if (const AnyValue::Array* choices = value.arrayValue())
        for (const auto& choice : *choices) {
            (void)choiceValue(choice);
            (void)choiceText(choice, "en");
        }
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
