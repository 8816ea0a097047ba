// How a text is written as a quoted JSON string.

#include "DesktopCore/JSONQuoting.h"

#include <cstdio>

namespace DesktopCore {

// Appends the quoted form to whatever `out` already holds, byte by byte, so a zero byte in the
// text is escaped rather than ending it; jsonQuotedText runs the same loop on a fresh string.
void appendJSONQuotedText(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed,
            // and be escaped as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

std::string jsonQuotedText(std::string_view text)
{
    std::string out;
    // Exact when nothing is escaped; escapes lengthen the result and the string grows.
    out.reserve(text.size() + 2);
    appendJSONQuotedText(out, text);
    return out;
}

} // namespace DesktopCore
