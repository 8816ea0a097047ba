// How a JSON value holds and looks up its object's members, and how values are compared, hashed and converted.

#include "DesktopCore/JSONValue.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace DesktopCore {

namespace {

// Keeps an object's members as a flat vector sorted by key bytes, and builds lookup, equality,
// hashing and conversion on that order. fromMembers establishes the order and key uniqueness, and
// insertOrAssign and erase preserve both. A lookup tries a binary search on the bytes first and
// falls back to comparing NFC forms, so equivalent spellings meet. Equality and hashing treat text
// the same way, which keeps equal values on equal hashes. fromAny and anyValue convert recursively
// to and from dynamic values, with fromAny passing its map members through fromMembers.
bool keyLess(const JSONValue::Member& a, const JSONValue::Member& b)
{
    return a.first < b.first;
}

// Where the key is, or would be inserted, in members sorted by key bytes.
template <typename Members> auto lowerBound(Members& members, std::string_view key)
{
    // Must order keys as keyLess does, because a binary search is only right over the order the
    // vector was sorted by.
    return std::lower_bound(
        members.begin(), members.end(), key,
        [](const JSONValue::Member& member, std::string_view k) { return std::string_view(member.first) < k; });
}

// splitmix64's finaliser: every input bit affects every output bit.
constexpr std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A running state into which words are mixed one by one. Copying a Hasher forks the state, which
// the object case of feedValue relies on.
class Hasher {
public:
    // Mixing after each XOR makes the order of words count: feeding 1 then 2 ends elsewhere than 2
    // then 1.
    void feed(std::uint64_t word) { state_ = mix(state_ ^ word); }

    // Canonically equivalent texts are equal, so the NFC form is what gets hashed.
    void feedText(std::string_view text)
    {
        if (isASCII(text)) {
            // ASCII is its own NFC form, so normalizing is skipped. The standard guarantees that
            // string and string_view hash alike, so the two branches agree: the Kelvin sign U+212A
            // normalizes to "K" and hashes as plain "K" does.
            feed(std::hash<std::string_view>()(text));
        } else {
            feed(std::hash<std::string>()(normalizedNFC(text)));
        }
    }

    // The case's discriminator (null 0, bool 1, number 2, string 3, array 4, object 5), then the payload.
    void feedValue(const JSONValue& value)
    {
        feed(static_cast<std::uint64_t>(value.kind()));
        switch (value.kind()) {
        case JSONValue::Kind::Null:
            return;
        case JSONValue::Kind::Bool:
            feed(*value.boolValue() ? 1 : 0);
            return;
        case JSONValue::Kind::Number: {
            const double number = *value.doubleValue();
            // 0.0 and -0.0 compare equal but differ in their sign bit, so both are fed as 0.0
            // before the bits are taken.
            feed(std::bit_cast<std::uint64_t>(number == 0 ? 0.0 : number));
            return;
        }
        case JSONValue::Kind::String:
            feedText(*value.stringValue());
            return;
        case JSONValue::Kind::Array:
            // The length marks where nested arrays end. Without it [[1], 2] and [[1, 2]] would
            // feed the same sequence of words.
            feed(value.arrayValue()->size());
            for (const auto& element : *value.arrayValue())
                feedValue(element);
            return;
        case JSONValue::Kind::Object: {
            // Independent of member order: each member hashed from the same state, the results XORed.
            std::uint64_t members = 0;
            for (const auto& [key, member] : *value.objectValue()) {
                // Key and value go through one copy, which ties them together: {"a":1,"b":2} and
                // {"a":2,"b":1} differ. XOR would cancel two identical members, but unique keys
                // rule those out.
                Hasher copy = *this;
                copy.feedText(key);
                copy.feedValue(member);
                members ^= copy.finish();
            }
            feed(members);
            return;
        }
        }
    }

    std::uint64_t finish() const { return mix(state_); }

private:
    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

} // namespace

// MARK: Object

JSONValue::Object::Object(std::initializer_list<Member> members) : Object(fromMembers(std::vector<Member>(members))) {}

// Works in two passes: equivalent spellings are merged first, while the input order still tells
// which came last, then the members are sorted and byte-equal duplicates dropped. Every member is
// normalized once any key is outside ASCII, since an ASCII key can equal a non-ASCII one.
JSONValue::Object JSONValue::Object::fromMembers(std::vector<Member> members)
{
    // Keys are unique as Unicode text: of canonically equivalent spellings the latest given wins.
    const bool nonASCII =
        std::any_of(members.begin(), members.end(), [](const Member& m) { return !isASCII(m.first); });
    if (nonASCII) {
        std::unordered_map<std::string, std::size_t> latest;
        for (std::size_t i = 0; i < members.size(); ++i)
            latest.insert_or_assign(normalizedNFC(members[i].first), i);
        // Fewer entries than members means some spellings collided. Given precomposed "é"=1,
        // "b"=2, decomposed "é"=3, the map holds é→2 and b→1, so "b"=2 and the decomposed "é"=3
        // stay, each with its own spelling.
        if (latest.size() != members.size()) {
            std::vector<Member> kept;
            kept.reserve(latest.size());
            for (std::size_t i = 0; i < members.size(); ++i)
                if (latest.at(normalizedNFC(members[i].first)) == i) kept.push_back(std::move(members[i]));
            members = std::move(kept);
        }
    }
    // Writers usually emit members in order already; then there is nothing to do.
    const bool strictlySorted =
        std::adjacent_find(members.begin(), members.end(),
                           [](const Member& a, const Member& b) { return !(a.first < b.first); }) == members.end();
    // Two equal neighbours also fail the strict test, so exact duplicates in otherwise sorted
    // input still reach the removal below.
    if (!strictlySorted) {
        // Objects read from the wire are mostly small: an insertion sort, stable as the
        // duplicate rule needs, moves them in place where stable_sort would allocate a buffer.
        constexpr std::size_t insertionLimit = 16;
        if (members.size() <= insertionLimit) {
            // Unsorted input has at least two members, so begin() + 1 is a valid position even
            // though empty input is accepted.
            for (auto next = members.begin() + 1; next < members.end(); ++next) {
                // An equal key is not less, so it stays behind its earlier twin and input order
                // survives.
                if (!keyLess(*next, *(next - 1))) continue;
                Member moving = std::move(*next);
                auto hole = next;
                do {
                    *hole = std::move(*(hole - 1));
                    --hole;
                } while (hole != members.begin() && keyLess(moving, *(hole - 1)));
                *hole = std::move(moving);
            }
        } else {
            std::stable_sort(members.begin(), members.end(), keyLess);
        }
        // Of each run of equal keys the last, being the latest given, wins.
        std::size_t kept = 0;
        // Keys a, a, b: index 0 is skipped for its equal successor, 1 moves to slot 0, 2 to slot
        // 1, and the tail from slot 2 is erased. Only slots before i have been moved from, so both
        // keys compared are intact.
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i].first == members[i + 1].first) continue;
            if (kept != i) members[kept] = std::move(members[i]);
            ++kept;
        }
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
    }
    Object object;
    object.members_ = std::move(members);
    return object;
}

// Returns size() for no match. An exact byte match costs a binary search; the fallback is a linear
// scan, because byte order says nothing about where another spelling of the key sits.
std::size_t JSONValue::Object::indexOf(std::string_view key) const
{
    const auto it = lowerBound(members_, key);
    if (it != members_.end() && it->first == key) return static_cast<std::size_t>(it - members_.begin());
    // Only a key or a member key outside ASCII can match canonically without matching byte for byte.
    if (isASCII(key) && std::all_of(members_.begin(), members_.end(), [](const Member& m) { return isASCII(m.first); }))
        return members_.size();
    const auto wanted = normalizedNFC(key);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const auto& name = members_[i].first;
        if (isASCII(name) ? name == wanted : normalizedNFC(name) == wanted) return i;
    }
    return members_.size();
}

// The pointer leads into the member vector, so inserting or erasing members can invalidate it.
const JSONValue* JSONValue::Object::find(std::string_view key) const
{
    const auto index = indexOf(key);
    return index < members_.size() ? &members_[index].second : nullptr;
}

JSONValue* JSONValue::Object::find(std::string_view key)
{
    const auto index = indexOf(key);
    return index < members_.size() ? &members_[index].second : nullptr;
}

JSONValue& JSONValue::Object::insertOrAssign(std::string key, JSONValue value)
{
    // An equivalent spelling replaces the value and keeps the key as first stored.
    if (const auto index = indexOf(key); index < members_.size()) {
        members_[index].second = std::move(value);
        return members_[index].second;
    }
    // indexOf reports only that the key is absent, so the insertion point is searched for
    // separately. Inserting there keeps the vector sorted.
    const auto it = lowerBound(members_, key);
    return members_.emplace(it, std::move(key), std::move(value))->second;
}

bool JSONValue::Object::erase(std::string_view key)
{
    const auto index = indexOf(key);
    if (index >= members_.size()) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool operator==(const JSONValue::Object& a, const JSONValue::Object& b)
{
    // Also a precondition for the std::equal calls below, which take no end for the second range.
    if (a.size() != b.size()) return false;
    const bool sameKeys =
        std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
    if (sameKeys)
        return std::equal(a.begin(), a.end(), b.begin(),
                          [](const auto& x, const auto& y) { return x.second == y.second; });

    // Keys spelled differently may still be canonically equivalent: compare in NFC key order.
    const auto allASCII = [](const JSONValue::Object& o) {
        return std::all_of(o.begin(), o.end(), [](const auto& m) { return isASCII(m.first); });
    };
    // Differing ASCII keys can't be equivalent. Both sides must be ASCII for this shortcut, as "K"
    // on one side may match the Kelvin sign on the other.
    if (allASCII(a) && allASCII(b)) return false;
    using Entry = std::pair<std::string, const JSONValue*>;
    // Sorting again is needed because spelling changes byte order: decomposed "é" starts with 0x65
    // and sorts before "z", precomposed "é" starts with 0xC3 and sorts after it. Entries point at
    // the values, so a and b must outlive them.
    const auto canonical = [](const JSONValue::Object& o) {
        std::vector<Entry> entries;
        entries.reserve(o.size());
        for (const auto& [key, value] : o)
            entries.emplace_back(normalizedNFC(key), &value);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.first < y.first; });
        return entries;
    };
    const auto left = canonical(a);
    const auto right = canonical(b);
    return std::equal(left.begin(), left.end(), right.begin(),
                      [](const Entry& x, const Entry& y) { return x.first == y.first && *x.second == *y.second; });
}

// MARK: Accessors

std::optional<bool> JSONValue::boolValue() const
{
    if (const auto* flag = std::get_if<bool>(&storage_)) return *flag;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const
{
    if (const auto* number = std::get_if<double>(&storage_)) return *number;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const
{
    const auto* number = std::get_if<double>(&storage_);
    // NaN has to be refused here: it compares false with both bounds below and would reach the
    // cast, which is undefined for it.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double truncated = std::trunc(*number);
    // -2^63 and 2^63 are exact doubles; the upper bound itself does not fit.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

const JSONValue* JSONValue::operator[](std::string_view key) const
{
    const auto* object = objectValue();
    return object ? object->find(key) : nullptr;
}

JSONValue* JSONValue::operator[](std::string_view key)
{
    auto* object = objectValue();
    return object ? object->find(key) : nullptr;
}

const JSONValue* JSONValue::operator[](std::ptrdiff_t index) const
{
    const auto* array = arrayValue();
    if (!array || index < 0 || static_cast<std::size_t>(index) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(index)];
}

JSONValue* JSONValue::operator[](std::ptrdiff_t index)
{
    auto* array = arrayValue();
    if (!array || index < 0 || static_cast<std::size_t>(index) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(index)];
}

// MARK: Equality and hashing

bool operator==(const JSONValue& a, const JSONValue& b)
{
    // Equal kinds are what make the dereferences below valid, since each accessor yields nothing
    // for another kind.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::Null:
        return true;
    case JSONValue::Kind::Bool:
        return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::Number:
        return *a.doubleValue() == *b.doubleValue();
    case JSONValue::Kind::String:
        return canonicallyEqual(*a.stringValue(), *b.stringValue());
    case JSONValue::Kind::Array:
        return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::Object:
        return *a.objectValue() == *b.objectValue();
    }
    return false;
}

std::size_t JSONValue::hash() const
{
    Hasher hasher;
    hasher.feedValue(*this);
    return static_cast<std::size_t>(hasher.finish());
}

// MARK: Dynamic values

JSONValue JSONValue::fromAny(const std::optional<AnyValue>& value)
{
    // Dereferencing selects the AnyValue overload; passing the optional on would call this
    // function again without end.
    return value ? fromAny(*value) : JSONValue();
}

JSONValue JSONValue::fromAny(const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::Null:
        return JSONValue();
    case AnyValue::Kind::Bool:
        return JSONValue(*value.boolValue());
    case AnyValue::Kind::Integer:
    case AnyValue::Kind::Double:
        // Both kinds end up as a double, so the distinction is lost: a Double 3.0 returns from
        // anyValue as an integer 3.
        return JSONValue(*value.numberValue());
    case AnyValue::Kind::String:
        return JSONValue(*value.stringValue());
    case AnyValue::Kind::Timestamp:
        return JSONValue(value.timestampValue()->millisecondsSince1970());
    case AnyValue::Kind::Bytes:
    case AnyValue::Kind::Reference:
        return JSONValue(value.describe());
    case AnyValue::Kind::Array: {
        Array elements;
        elements.reserve(value.arrayValue()->size());
        for (const auto& element : *value.arrayValue())
            elements.push_back(fromAny(element));
        return JSONValue(std::move(elements));
    }
    case AnyValue::Kind::Map: {
        // std::map iterates in key byte order already.
        std::vector<Member> members;
        members.reserve(value.mapValue()->size());
        for (const auto& [key, member] : *value.mapValue())
            members.emplace_back(key, fromAny(member));
        // Sorted input skips the sort, but two map keys may still be equivalent spellings. The one
        // later in byte order then wins.
        return JSONValue(Object::fromMembers(std::move(members)));
    }
    }
    return JSONValue();
}

AnyValue JSONValue::anyValue() const
{
    switch (kind()) {
    case Kind::Null:
        return AnyValue();
    case Kind::Bool:
        return AnyValue(*boolValue());
    case Kind::Number: {
        const double number = *doubleValue();
        // The bound keeps the cast within int64 range and below 2^53, where whole doubles are
        // exact. Infinity equals its own truncation but fails the bound, NaN fails the first test,
        // and both stay doubles, as do 2.5 and 1e16.
        if (std::trunc(number) == number && std::fabs(number) < 9e15)
            return AnyValue(static_cast<std::int64_t>(number));
        return AnyValue(number);
    }
    case Kind::String:
        return AnyValue(*stringValue());
    case Kind::Array: {
        AnyValue::Array elements;
        elements.reserve(arrayValue()->size());
        for (const auto& element : *arrayValue())
            elements.push_back(element.anyValue());
        return AnyValue(std::move(elements));
    }
    case Kind::Object: {
        // Members arrive in ascending byte order with unique keys, so the end is the right hint
        // for each insertion and spares the tree search.
        AnyValue::Map members;
        for (const auto& [key, member] : *objectValue())
            members.emplace_hint(members.end(), key, member.anyValue());
        return AnyValue(std::move(members));
    }
    }
    return AnyValue();
}

} // namespace DesktopCore
