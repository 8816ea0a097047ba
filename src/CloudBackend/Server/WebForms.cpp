// How the server's own pages escape their texts and read a posted form.

#include "CloudBackend/Server/WebForms.h"

#include "DesktopCore/PercentEncoding.h"

namespace CloudBackend::WebForms {

// Turns text into HTML-ready output and splits a posted form body into fields that a page then
// looks up by name. escaped() works byte by byte, so UTF-8 text passes through unchanged;
// formFields() builds the map that field() reads.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

Fields formFields(std::string_view body)
{
    Fields fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const auto item = body.substr(0, amp);
        // Without a further "&" the rest becomes empty, which ends the loop.
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const auto equals = item.find('=');
        auto name = DesktopCore::percentDecode(item.substr(0, equals), true);
        auto value = DesktopCore::percentDecode(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1), true);
        // emplace() keeps the first of a repeated name, so "a=1&a=2" gives "1".
        if (name && value) fields.emplace(std::move(*name), std::move(*value));
    }
    return fields;
}

std::string field(const Fields& fields, std::string_view name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

} // namespace CloudBackend::WebForms
