// What the server's own HTML pages share: escaping a text for a page and reading a posted form.

#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace CloudBackend::WebForms {

using Fields = std::map<std::string, std::string, std::less<>>;

// The text with the five characters HTML gives a meaning replaced by their entities.
std::string escaped(std::string_view text);

// An application/x-www-form-urlencoded body; a malformed item is left out.
Fields formFields(std::string_view body);

// The named field's value; empty when it is missing.
std::string field(const Fields& fields, std::string_view name);

} // namespace CloudBackend::WebForms
