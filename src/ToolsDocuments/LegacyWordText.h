// The main text of a Word 97-2003 document.

#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ToolsDocuments {

// The main text of a Word 97-2003 document (.doc), read from its piece table: paragraph ends as
// carriage returns, line breaks as U+2028, pictures as U+FFFC, fields by their shown result.
// A failure is a short Dutch description of what is wrong with the file.
std::expected<std::string, std::string> legacyWordText(std::string_view bytes);

} // namespace ToolsDocuments
