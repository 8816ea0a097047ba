// How the library's lists are ordered and searched: the name order, the search test and the sorts.

#pragma once

#include "Korvane/Records/AssistantItem.h"

#include "DesktopCore/NaturalText.h"

#include <QLocale>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Korvane {

// Names in the client's natural order (DesktopCore::NaturalOrder) for the interface language.
// Sort keys are made once per name and kept, so a keystroke
// in the search field sorts thousands of items without collating a name twice. Main thread only.
class NameOrder {
public:
    explicit NameOrder(const QLocale& locale = QLocale());
    void setLocale(const QLocale& locale);
    const std::string& key(const std::string& name);
    // The place of `name` among every name seen so far: equal names share it, and comparing
    // places orders as comparing keys does. A new name puts every place in order again once.
    std::size_t rank(const std::string& name);
    // The places of `names`, in their order: one look-up each once every name has a place.
    std::vector<std::size_t> ranks(const std::vector<std::string>& names);

private:
    DesktopCore::NaturalOrder order_;
    std::unordered_map<std::string, std::string> keys_;
    std::unordered_map<std::string, std::size_t> ranks_;
};

// The search field's test (DesktopCore::FoldedQuery): the trimmed query, case-folded, contained in
// the item's search text, case-folded; accents count ("e" does not find "é"), but how an accented
// letter is written does not (both sides canonically composed). An empty query matches everything.
class SearchQuery {
public:
    explicit SearchQuery(std::string_view text) : query_(DesktopCore::canonicallyComposed(text)) {}
    bool isEmpty() const { return query_.isEmpty(); }
    // Against a search text already case-folded (see foldedSearchText).
    bool matchesFolded(std::string_view foldedText) const { return query_.foundIn(foldedText); }
    static std::string foldedSearchText(const AssistantItem& item);

private:
    DesktopCore::FoldedQuery query_;
};

} // namespace Korvane
