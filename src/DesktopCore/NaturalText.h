// The client's language-aware text rules: the one collation of names, folded searches and relative times.

#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace DesktopCore {

// Names as a file browser orders them: by the rules of a language, letter case ignored, accents
// counted, runs of digits by value ("Item 2" before "Item 10"). The one collation of the client:
// every list sorted by name goes through it. An empty language is the process's; the C and POSIX
// locales, whose tailoring orders by code point, collate as the root rules do. Not thread-safe:
// one per thread or per sort.
class NaturalOrder {
public:
    explicit NaturalOrder(std::string_view language = {});
    ~NaturalOrder();
    NaturalOrder& operator=(NaturalOrder&&) noexcept;

    // Negative, zero or positive; byte order when the language's rules could not be opened.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
    // Bytes whose plain comparison orders as compare() does: made once, compared many times.
    std::string sortKey(std::string_view text) const;

    // Sorts by the name `name` gives each element; equal names keep their order.
    template <class Range, class Name>
    void stableSort(Range& range, Name name) const
    {
        std::stable_sort(std::begin(range), std::end(range),
                         [&](const auto& a, const auto& b) { return less(std::string_view(name(a)), std::string_view(name(b))); });
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

// Simple Unicode case folding of UTF-8 text, code point by code point (ill-formed bytes become
// U+FFFD): what a search compares, so "É" and "é" meet but "e" and "é" stay apart.
std::string foldedCase(std::string_view text);

// `text` in Unicode's canonical composed form (NFC): a letter written with a combining accent
// becomes the same letter precomposed. Malformed UTF-8 comes back with U+FFFD in its place.
std::string canonicallyComposed(std::string_view text);

// `text` without the Unicode white space and line breaks at either end (no-break and ideographic
// spaces included).
std::string_view trimmedWhiteSpace(std::string_view text);

// Whether `query`, trimmed of white space and case-folded, occurs in `text` case-folded. An empty
// or blank query is found everywhere.
bool foldedContains(std::string_view text, std::string_view query);

// A search made once and tried on many texts already folded with foldedCase.
class FoldedQuery {
public:
    explicit FoldedQuery(std::string_view query);
    bool isEmpty() const { return folded_.empty(); }
    bool foundIn(std::string_view foldedText) const { return folded_.empty() || foldedText.find(folded_) != std::string_view::npos; }
    const std::string& folded() const { return folded_; }

private:
    std::string folded_;
};

// How long ago (or ahead) `then` is from `now` in the language, in the largest whole unit:
// "3 days ago", "in 2 hours". Empty when the language's rules could not be opened.
std::string relativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now, std::string_view language);
// The same, in the language's named form where it has one: "yesterday", "last week", "tomorrow";
// "3 days ago" where it has none.
std::string namedRelativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now, std::string_view language);

} // namespace DesktopCore
