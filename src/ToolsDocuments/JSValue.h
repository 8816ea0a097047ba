// A JSON value whose object members keep the order they were given, and its text.

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ToolsDocuments {

// A JSON value whose object members keep the order they were given.
struct JSValue {
    using Member = std::pair<std::string, JSValue>;
    struct Null {};
    std::variant<bool, double, std::string, std::vector<JSValue>, std::vector<Member>, Null> value;

    static std::vector<Member> orderMembers(std::vector<Member> members);
    static std::string jsonText(const JSValue& value);
    // The text of an object with these members, in the order given.
    static std::string objectText(const std::vector<Member>& members);
    // ECMAScript's Number::toString.
    static std::string numberText(double number);
};
std::string jsonStringLiteral(std::string_view text);

} // namespace ToolsDocuments
