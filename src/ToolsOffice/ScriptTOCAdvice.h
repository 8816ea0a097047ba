// Advice for a Word script that types its own table of contents.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ToolsOffice {

// Advice for a Word script that types its own table of contents (page numbers typed by hand are
// wrong as soon as the text moves); none otherwise.
std::optional<std::string> scriptTOCAdvice(std::optional<std::string_view> script);

} // namespace ToolsOffice
