// How names are put in the interface language's natural order, items searched, and the library's lists sorted.

#include "Korvane/Records/AssistantListOrder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace Korvane {

namespace {

// Sorts library lists by building a small key per item once, sorting those keys stably, and
// writing the item pointers back in the new order. Names are compared through NameOrder, which
// keeps a collation key per name and derives integer places from them. The two caches depend on
// each other: adding a name empties the places, so a place may be outdated once another name has
// been added. The overload that takes records sorts pointers first and moves the records
// afterwards.
std::unordered_map<std::string_view, std::size_t> positions(const std::vector<std::string>& order)
{
    // The keys are views into the strings of `order`, which must outlive this map and stay
    // unchanged.
    std::unordered_map<std::string_view, std::size_t> out;
    out.reserve(order.size());
    // emplace leaves an existing entry alone, so a repeated id keeps its first index: {b, a, b}
    // gives b 0 and a 1.
    for (std::size_t i = 0; i < order.size(); ++i) out.emplace(order[i], i);
    return out;
}

std::size_t positionOf(const std::unordered_map<std::string_view, std::size_t>& positions, const std::string& id)
{
    const auto found = positions.find(id);
    // The largest value puts unlisted ids behind every listed one and ties them with each other,
    // so the next criterion decides among them.
    return found == positions.end() ? std::numeric_limits<std::size_t>::max() : found->second;
}

} // namespace

// --- NameOrder ---

NameOrder::NameOrder(const QLocale& locale) { setLocale(locale); }

void NameOrder::setLocale(const QLocale& locale)
{
    // Both caches go with the old locale, since sort keys made under different collation rules
    // cannot be compared.
    order_ = DesktopCore::NaturalOrder(locale.name().toStdString());
    keys_.clear();
    ranks_.clear();
}

const std::string& NameOrder::key(const std::string& name)
{
    if (const auto found = keys_.find(name); found != keys_.end()) return found->second;
    // A new name may fall between any two: the places are put in order again when next asked.
    ranks_.clear();
    // Inserting into an unordered_map does not move its elements, so the returned reference stays
    // valid until setLocale clears the map.
    return keys_.emplace(name, order_.sortKey(name)).first->second;
}

std::size_t NameOrder::rank(const std::string& name)
{
    if (const auto found = ranks_.find(name); found != ranks_.end()) return found->second;
    // Makes sure the name has a key before all places are rebuilt, which is why the at() below
    // finds it. When ranks_ is not empty it covers every name in keys_, because key() clears it
    // whenever it adds one.
    key(name);
    std::vector<std::pair<const std::string*, const std::string*>> ordered;
    ordered.reserve(keys_.size());
    for (const auto& [text, sortKey] : keys_) ordered.emplace_back(&text, &sortKey);
    std::ranges::sort(ordered, [](const auto& a, const auto& b) { return a.second->compare(*b.second) < 0; });
    ranks_.clear();
    std::size_t place = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // The place advances only when the key differs from the one before: keys x, x, y get
        // places 0, 0, 1.
        if (i > 0 && ordered[i - 1].second->compare(*ordered[i].second) != 0) ++place;
        ranks_.emplace(*ordered[i].first, place);
    }
    return ranks_.at(name);
}

std::vector<std::size_t> NameOrder::ranks(const std::vector<std::string>& names)
{
    std::vector<std::size_t> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        const auto found = ranks_.find(name);
        if (found != ranks_.end()) {
            out.push_back(found->second);
            continue;
        }
        // Every key first, so that places are put in order at most once.
        for (const auto& each : names) key(each);
        // Places gathered so far are dropped, as a new name can shift them: with a 0 and c 1,
        // adding b turns c into 2.
        out.clear();
        for (const auto& each : names) out.push_back(rank(each));
        break;
    }
    return out;
}

// --- SearchQuery ---

std::string SearchQuery::foldedSearchText(const AssistantItem& item)
{
    // Composes the text just as SearchQuery's constructor composes the query; matchesFolded relies
    // on both sides having the same form.
    return DesktopCore::foldedCase(DesktopCore::canonicallyComposed(item.searchText()));
}

// --- sorts ---

namespace {

// The order of `sorted` applied to the records themselves, moving each once.
std::vector<AssistantItem> movedInOrder(std::vector<AssistantItem>& items, const AssistantItemRefs& sorted)
{
    std::vector<AssistantItem> out;
    out.reserve(items.size());
    // Subtracting the start of the storage turns the pointer back into an index. Each pointer must
    // point into `items` and occur once, or a record already moved from would be moved again.
    for (const auto* item : sorted) out.push_back(std::move(items[static_cast<std::size_t>(item - items.data())]));
    return out;
}

AssistantItemRefs refsOf(const std::vector<AssistantItem>& items)
{
    AssistantItemRefs refs;
    refs.reserve(items.size());
    for (const auto& item : items) refs.push_back(&item);
    return refs;
}

} // namespace

AssistantItemRefs AssistantItem::sortedByFavoritesOrderName(AssistantItemRefs items, const std::set<std::string>& favorites,
                                                            const std::vector<std::string>& order, NameOrder& names)
{
    const auto places = positions(order);
    struct Keyed {
        bool favorite;
        std::size_t position;
        std::size_t name;
        const AssistantItem* item;
    };
    std::vector<std::string> shown;
    shown.reserve(items.size());
    for (const auto* item : items) shown.push_back(item->name());
    // All places come from one call, because asking name by name could mix places from before and
    // after a new name.
    const auto ranks = names.ranks(shown);
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed.push_back({favorites.contains(items[i]->recordID), positionOf(places, items[i]->recordID), ranks[i], items[i]});
    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
        if (a.favorite != b.favorite) return a.favorite;
        if (a.position != b.position) return a.position < b.position;
        return a.name < b.name;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].item;
    return items;
}

std::vector<AssistantItem> AssistantItem::sortedByFavoritesOrderName(std::vector<AssistantItem> items,
                                                                     const std::set<std::string>& favorites,
                                                                     const std::vector<std::string>& order, NameOrder& names)
{
    // The inner sort finishes before movedInOrder starts, so names and ids are read while the
    // records are still intact.
    return movedInOrder(items, sortedByFavoritesOrderName(refsOf(items), favorites, order, names));
}

AssistantItemRefs AssistantItem::sortedByOrderRecency(AssistantItemRefs items, const std::vector<std::string>& order)
{
    const auto places = positions(order);
    struct Keyed {
        std::size_t position;
        std::optional<DesktopCore::Timestamp> changed;
        const AssistantItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (const auto* item : items) keyed.push_back({positionOf(places, item->recordID), item->modifiedDate(), item});
    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
        if (a.position != b.position) return a.position < b.position;
        // A dated item precedes an undated one. Two undated items compare false both ways, so they
        // tie and keep their incoming order.
        if (a.changed.has_value() != b.changed.has_value()) return a.changed.has_value();
        return a.changed && *a.changed > *b.changed;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].item;
    return items;
}

} // namespace Korvane
