// A document template's fields as the survey form its form runtime shows, and the field name and kind rules.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <string_view>

// A document template's fields as the survey form JSON its form runtime shows: built new, or an
// existing form brought in line with changed fields while what an author arranged stays. Pure.
namespace Korvane::Admin {

using SurveyMap = DesktopCore::AnyValue::Map;

// "type" "image", or a name holding one of the picture words as a whole word.
bool isImageTemplateField(const DesktopCore::AnyValue& field);
// "type" "comment", or a normalised name that is or ends with one of the long-text stems.
bool isLongTextTemplateField(const DesktopCore::AnyValue& field);

DesktopCore::AnyValue surveyElementForField(const DesktopCore::AnyValue& field);
// One page "template" with an element per field.
SurveyMap surveyJsonForFields(std::string_view title, const DesktopCore::AnyValue::Array& fields);
// The element's kind and texts follow the field; every other key of the element stays, "isRequired" included.
DesktopCore::AnyValue updatedSurveyElement(const DesktopCore::AnyValue& field, const DesktopCore::AnyValue& element);
// Elements of removed fields go (display elements stay), new fields are appended to the last page,
// containers and other keys stay; a form without pages is built new.
SurveyMap updatedSurveyJson(const SurveyMap& existing, std::string_view title, const DesktopCore::AnyValue::Array& fields);

// 1 to 100 characters of [A-Za-z_][A-Za-z0-9_-]*, none of "__proto__", "constructor", "prototype".
bool isSafeFieldName(std::string_view name);
// false, 0, {}, [] for "boolean", "number", "object", "array"; the empty text otherwise.
DesktopCore::AnyValue defaultConfigurationValue(std::string_view type);

} // namespace Korvane::Admin
