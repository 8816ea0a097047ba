// The small Unicode text steps the document readers share.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small Unicode text steps shared by the readers (UTF-8 in, UTF-8 out).
namespace ToolsDocuments::TextTools {

// The scalars of a UTF-8 text; an ill-formed sequence reads as U+FFFD.
std::vector<char32_t> scalars(std::string_view text);
void appendUTF8(std::string& out, char32_t scalar);
// Any Unicode white space, line breaks included.
bool isWhiteSpace(char32_t scalar);
// A space separator or a tab (line breaks excluded).
bool isSpaceOrTab(char32_t scalar);

std::string trimWhitespace(std::string_view text);
std::string trimSpacesTabs(std::string_view text);
// Every run of white space becomes one space.
std::string collapseWhitespace(std::string_view text);
std::size_t countNonWhitespaceScalars(std::string_view text);
// Whether the text holds a scalar that is not white space; stops at the first one.
bool hasNonWhitespaceScalar(std::string_view text);
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// The first `limit` user-perceived characters.
std::string prefixCharacters(std::string_view text, std::size_t limit);
// The longest prefix of whole characters within `limit` UTF-16 code units.
std::string utf16Prefix(std::string_view text, std::int64_t limit);
std::int64_t utf16Length(std::string_view text);
// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);
// UTF-16 code units as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUTF8(std::u16string_view units);
// Spaces and tabs before each line break removed, at most two line breaks in a row (one empty line),
// then trimmed of white space at both ends.
std::string tidyLines(std::string_view text);
// Full Unicode lower case, independent of locale.
std::string lowercased(std::string_view text);
// Whole decimal integer with an optional sign, in the 64-bit range.
bool parseInteger(std::string_view text, std::int64_t& value);

} // namespace ToolsDocuments::TextTools
