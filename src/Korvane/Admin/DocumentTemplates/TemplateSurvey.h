#pragma once

#include "DesktopCore/AnyValue.h"

#include <string_view>

namespace Korvane::Admin {

// The form a template's fields are asked with: one page, one element per field (an "array" field
// a repeatable panel of its own fields, "image" a picture upload, "comment" a growing text, "date"
// a date input, "boolean" a yes/no, anything else a text).
DesktopCore::AnyValue::Map documentTemplateSurveyJson(std::string_view name, const DesktopCore::AnyValue::Array& fields);

} // namespace Korvane::Admin
