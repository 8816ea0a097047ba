// The walk of a JSON document value by value into a caller's own types.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopCore {

// Walks a JSON document value by value into a caller's own types, without building the JSONValue
// of the whole (JSONParser::readObject starts the walk). The caller takes each value exactly once,
// as a scalar, a whole JSONValue, or an object or array it walks on; every value is checked as
// JSONValue::parse checks it, and one taken whole is the value parse() gives there. So a walk
// that takes every value and succeeds accepts exactly the texts parse() accepts, and read them as
// parse() reads them.
//
// A failure (a value of another kind than asked for, text that is not JSON, a value not taken)
// ends the walk; the cursor says nothing about why. A caller that must report errors reads the
// text again with parse(), which does.
class JSONCursor {
public:
    JSONCursor(const JSONCursor&) = delete;
    JSONCursor& operator=(const JSONCursor&) = delete;

    // The kind of the value at the cursor, without taking it; none after a failure.
    std::optional<JSONValue::Kind> kind();

    // Each takes the value at the cursor and fails (false or none) for a value of another kind.
    bool string(std::string& text);
    std::optional<double> number();
    std::optional<bool> boolean();
    bool null();
    // The value whole, any kind.
    std::optional<JSONValue> value();
    // A string, or null, which leaves `text` absent.
    bool optionalString(std::optional<std::string>& text)
    {
        if (kind() == JSONValue::Kind::Null) return null();
        return string(text.emplace());
    }

    // Takes an object: `member` is called with each key in the order of the text (a repeated key
    // again) and must take the member's value through this cursor before it returns true. The
    // key's text lasts until `member` returns.
    bool object(const std::function<bool(std::string_view key)>& member);
    // Takes an array: `element` is called for each element and must take it before it returns true.
    bool array(const std::function<bool()>& element);
    // Takes an array whole and appends each element as `read` makes it of the element's value (a
    // fromJSON: its result tests false for an element it refuses); false for a value that is no
    // array or an element refused.
    template <class Element, class Read> bool elements(std::vector<Element>& into, const Read& read)
    {
        const std::optional<JSONValue> whole = value();
        const JSONValue::Array* items = whole ? whole->arrayValue() : nullptr;
        if (!items) return false;
        into.reserve(into.size() + items->size());
        for (const JSONValue& item : *items) {
            auto element = read(item);
            if (!element) return false;
            into.push_back(std::move(*element));
        }
        return true;
    }

private:
    friend class JSONParser;
    struct State;
    explicit JSONCursor(State& state) : state_(state) {}

    State& state_;
};

// The members of an object a walk has read, a bit each. A walk cannot take a repeated member's
// last value as the tree reader does, so a reader into its own types refuses any member seen before.
class JSONMembers {
public:
    // True the first time `member` is seen.
    bool first(unsigned member)
    {
        if (seen_ & member) return false;
        seen_ |= member;
        return true;
    }
    bool all(unsigned members) const { return (seen_ & members) == members; }

private:
    unsigned seen_ = 0;
};

} // namespace DesktopCore
