// Regular expressions over one line or block text that treat line breaks as ICU does.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace ToolsOffice {

// A pattern written for ICU, matched with RE2 in linear time. RE2 without multi-line mode lets "$"
// match only at the very end and "." refuse only "\n"; here, as in ICU, "$" also matches just before
// a final line break ("\r\n", "\n", "\r", VT, FF, U+0085, U+2028, U+2029) and "." matches none of
// them. "\s", "\d" and the other classes keep RE2's meaning and are written out where ICU differs.
class LinePattern {
public:
    using Groups = std::vector<std::optional<std::string_view>>;

    explicit LinePattern(std::string_view pattern);

    // The first match anywhere in the text, group 0 first; a group that took no part is absent.
    // The views point into `text`.
    std::optional<Groups> search(std::string_view text) const;
    bool found(std::string_view text) const;

private:
    // Behind a pointer, so the pattern library stays out of this header and of its includers' links.
    std::shared_ptr<const re2::RE2> pattern_;
};

} // namespace ToolsOffice
