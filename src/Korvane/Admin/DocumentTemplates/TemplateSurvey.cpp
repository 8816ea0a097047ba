#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"

#include <string>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

std::string textOr(const AnyValue& field, std::string_view key, std::string fallback = {})
{
    const auto* value = field[key];
    return value && value->stringValue() ? *value->stringValue() : fallback;
}

AnyValue::Array elements(const AnyValue::Array& fields);

AnyValue element(const AnyValue& field)
{
    const auto name = textOr(field, "name");
    const auto* required = field["required"];
    AnyValue::Map question{{"name", AnyValue(name)}, {"title", AnyValue(textOr(field, "title", name))},
                           {"isRequired", AnyValue(required && required->boolValue() == true)}};
    const auto type = textOr(field, "type", "text");
    if (type == "array") {
        const auto* rows = field["fields"];
        question.insert_or_assign("type", AnyValue("paneldynamic"));
        question.insert_or_assign("panelCount", AnyValue(1));
        question.insert_or_assign("minPanelCount", AnyValue(0));
        question.insert_or_assign("panelAddText", AnyValue("Regel toevoegen"));
        question.insert_or_assign("panelRemoveText", AnyValue("Regel verwijderen"));
        question.insert_or_assign("templateElements", AnyValue(elements(rows && rows->arrayValue() ? *rows->arrayValue() : AnyValue::Array{})));
    } else if (type == "image") {
        question.insert_or_assign("type", AnyValue("file"));
        question.insert_or_assign("acceptedTypes", AnyValue("image/*"));
    } else if (type == "comment") {
        question.insert_or_assign("type", AnyValue("comment"));
        question.insert_or_assign("rows", AnyValue(5));
        question.insert_or_assign("autoGrow", AnyValue(true));
    } else if (type == "boolean") {
        question.insert_or_assign("type", AnyValue("boolean"));
    } else if (type == "date") {
        question.insert_or_assign("type", AnyValue("text"));
        question.insert_or_assign("inputType", AnyValue("date"));
    } else {
        question.insert_or_assign("type", AnyValue("text"));
    }
    return AnyValue(std::move(question));
}

AnyValue::Array elements(const AnyValue::Array& fields)
{
    AnyValue::Array list;
    for (const auto& field : fields)
        if (field.mapValue()) list.push_back(element(field));
    return list;
}

} // namespace

AnyValue::Map documentTemplateSurveyJson(std::string_view name, const AnyValue::Array& fields)
{
    AnyValue::Map page{{"name", AnyValue("template")}, {"elements", AnyValue(elements(fields))}};
    return {{"title", AnyValue(name)}, {"showQuestionNumbers", AnyValue("off")}, {"pages", AnyValue(AnyValue::Array{AnyValue(std::move(page))})}};
}

} // namespace Korvane::Admin
