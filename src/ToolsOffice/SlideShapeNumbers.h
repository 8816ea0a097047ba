// The whole-number attributes of a drawing's shapes, read and written, and rounding half away from zero.

#pragma once

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

// Private to OfficeDocumentImages.cpp and SlideTextBoxes.cpp.
namespace ToolsOffice::SlideShapeNumbers {

inline double numberAttribute(pugi::xml_node element, const char* name)
{
    const std::string_view text = element.attribute(name).value();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

inline void setNumberAttribute(pugi::xml_node element, const char* name, double value)
{
    auto attribute = element.attribute(name);
    if (!attribute) attribute = element.append_attribute(name);
    attribute.set_value(std::to_string(static_cast<std::int64_t>(value)).c_str());
}

inline std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

} // namespace ToolsOffice::SlideShapeNumbers
