// Reading and writing each kind of answer in the typed form's answer map.

#include "Korvane/Forms/TemplateAnswers.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/TextMeasures.h"

#include <fmt/format.h>


#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace Korvane::TemplateAnswers {

using DesktopCore::AnyValue;

namespace {

// Reads and writes form answers as entries of one map that the caller owns; nothing is kept
// between calls. Readers look the value up through entry() and give an empty, false or absent
// result when the type does not fit. Writers that edit a list read a copy with texts(), fileMaps()
// or rows(), change it and put the whole value back through store() or storeRows(). The pointer
// entry() returns points into the map, so it must not be used after that entry is erased.
const AnyValue* entry(const Map& values, std::string_view name)
{
    auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

void store(Map& values, std::string_view name, AnyValue value)
{
    // Replaces the value whatever type it had, so an input can take over an entry of another kind.
    // The key is copied, so the caller's view of the name need not outlive the call.
    values.insert_or_assign(std::string(name), std::move(value));
}

AnyValue textList(const std::vector<std::string>& texts)
{
    AnyValue::Array list(texts.begin(), texts.end());
    return AnyValue(std::move(list));
}

bool isSpace(char c)
{
    // A fixed ASCII set, independent of the locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Narrows the view from both ends and copies only the remainder. Text made of spaces alone comes
// back empty.
std::string trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Copies the stored file maps. One element that is not a map makes the whole result empty, and an
// absent entry looks the same as an empty list.
std::vector<Map> fileMaps(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list)
        return {};
    std::vector<Map> maps;
    for (const auto& element : *list) {
        const auto* map = element.mapValue();
        if (!map)
            return {};
        maps.push_back(*map);
    }
    return maps;
}

} // namespace

std::string text(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    if (!value)
        return {};
    // The types are tried in turn and the first that answers wins.
    if (const auto* string = value->stringValue())
        return *string;
    if (auto integer = value->intValue())
        return std::to_string(*integer);
    // Gives the shortest decimal that reads back as the same double, so 0.1 stays "0.1".
    // numberText() rounds to six digits instead.
    if (auto number = value->doubleValue())
        return fmt::format("{}", *number);
    if (auto flag = value->boolValue())
        return *flag ? "1" : "0";
    return {};
}

void setText(Map& values, std::string_view name, std::string text)
{
    store(values, name, AnyValue(std::move(text)));
}

bool boolean(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    return value && value->boolValue().value_or(false);
}

std::vector<std::string> texts(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list)
        return {};
    std::vector<std::string> out;
    for (const auto& element : *list) {
        const auto* string = element.stringValue();
        // A single element that is not a text empties the whole result instead of being skipped,
        // so positions in a returned list always match the stored ones. The ranking moves rely on
        // that for their indices.
        if (!string)
            return {};
        out.push_back(*string);
    }
    return out;
}

void setChoice(Map& values, std::string_view name, const std::string& choice, bool on)
{
    auto list = texts(values, name);
    // Removing first keeps the choice from appearing twice: turning "a" on in [a, b, a] gives [b,
    // a]. Turning the last choice off leaves an empty list, not an absent entry.
    std::erase(list, choice);
    if (on)
        list.push_back(choice);
    store(values, name, textList(list));
}

// The checks run on the trimmed text, so surrounding spaces neither count towards the limit nor
// hide the reserved prefix. A text of exactly customChoiceLimit characters is still taken.
bool addCustomChoice(Map& values, std::string_view name, std::string_view typed)
{
    std::string choice = trimmed(typed);
    // User-perceived characters, not bytes or UTF-16 units: the limit is what the person typed.
    if (choice.empty() || DesktopCore::graphemeCount(choice) > customChoiceLimit || choice.starts_with(reservedChoicePrefix))
        return false;
    auto list = texts(values, name);
    if (std::find(list.begin(), list.end(), choice) == list.end())
        list.push_back(choice);
    store(values, name, textList(list));
    return true;
}

void setSingleChoice(Map& values, std::string_view name, const std::string& choice, bool on)
{
    if (on) {
        store(values, name, AnyValue(choice));
        return;
    }
    const auto* value = entry(values, name);
    // Off erases the entry only while it still holds this choice. If another picture has been
    // stored since, a late "off" for the old one leaves the new answer alone.
    if (value && value->stringValue() && *value->stringValue() == choice)
        values.erase(values.find(name));
}

bool fileChosen(const Map& values, std::string_view name, const std::string& fileName)
{
    for (const auto& map : fileMaps(values, name)) {
        auto found = map.find("name");
        if (found != map.end() && found->second.stringValue() && *found->second.stringValue() == fileName)
            return true;
    }
    return false;
}

void setFile(Map& values, std::string_view name, const std::string& fileName, bool on, bool multiple)
{
    auto maps = fileMaps(values, name);
    // Any earlier copy goes first, so choosing a file again moves it to the end: with several
    // allowed, turning "a" on in [a, b] gives [b, a]. With one allowed, the rest is cleared too
    // and [a] remains. Turning a file off never clears the others.
    std::erase_if(maps, [&](const Map& map) {
        auto found = map.find("name");
        return found != map.end() && found->second.stringValue() && *found->second.stringValue() == fileName;
    });
    if (on) {
        if (!multiple)
            maps.clear();
        maps.push_back(Map{{"name", AnyValue(fileName)}, {"content", AnyValue(fileName)}});
    }
    AnyValue::Array list;
    for (auto& map : maps)
        list.emplace_back(std::move(map));
    store(values, name, AnyValue(std::move(list)));
}

// Matching ignores case, because the patterns, the name and the type are all lowered first. A list
// with no usable pattern, such as an empty text or only commas, accepts every file.
bool acceptsFile(std::string_view acceptedTypes, std::string_view fileName, std::string_view mimeType)
{
    std::vector<std::string> patterns;
    std::string all = lower(acceptedTypes);
    std::size_t start = 0;
    while (start <= all.size()) {
        auto comma = all.find(',', start);
        auto piece = trimmed(std::string_view(all).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty())
            patterns.push_back(piece);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (patterns.empty())
        return true;
    const std::string name = lower(fileName);
    const std::string mime = lower(mimeType);
    for (const auto& pattern : patterns) {
        if (pattern == "*" || pattern == "*/*")
            return true;
        if (pattern.starts_with('.') && name.ends_with(pattern))
            return true;
        if (pattern == mime)
            return true;
        if (pattern.ends_with("/*") && mime.starts_with(pattern.substr(0, pattern.size() - 1)))
            return true;
    }
    return false;
}

std::optional<QDate> date(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* string = value ? value->stringValue() : nullptr;
    // The length check turns away texts of any other size before parsing. A text of the right
    // shape still fails if the day does not exist, as with 2023-02-30.
    if (!string || string->size() != 10)
        return std::nullopt;
    QDate parsed = QDate::fromString(QString::fromStdString(*string), QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::string dateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string numberText(double number)
{
    // to_chars is "%g" in the C locale; snprintf would follow the LC_NUMERIC the application inherited.
    char buffer[64];
    // Six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457e+06". to_chars writes no
    // terminating zero, so the end of the text comes from result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::optional<double> number(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    return value ? value->numberValue() : std::nullopt;
}

std::optional<std::pair<double, double>> pair(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list || list->size() != 2)
        return std::nullopt;
    auto first = (*list)[0].numberValue();
    auto second = (*list)[1].numberValue();
    if (!first || !second)
        return std::nullopt;
    return std::pair{*first, *second};
}

// The maximum is applied last and wins if the bounds are crossed: a value of 5 with minimum 10 and
// maximum 3 becomes 10, then 3.
double clamped(double value, double minimum, double maximum)
{
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}

void setNumber(Map& values, std::string_view name, double number)
{
    store(values, name, AnyValue(number));
}

void setRangeEnd(Map& values, std::string_view name, int position, double number, double minimum, double maximum)
{
    // The bounds only stand in for a missing pair; the new number itself is not clamped here. Any
    // position other than 0 means the upper end.
    auto ends = pair(values, name).value_or(std::pair{minimum, maximum});
    (position == 0 ? ends.first : ends.second) = number;
    // An end dragged past the other changes places with it: setting position 0 of (20, 80) to 90
    // gives (90, 80), stored as (80, 90).
    if (ends.second < ends.first)
        std::swap(ends.first, ends.second);
    store(values, name, AnyValue::array({AnyValue(ends.first), AnyValue(ends.second)}));
}

void rankUp(Map& values, std::string_view name, std::size_t index)
{
    auto order = texts(values, name);
    // The first entry has nothing above it. Returning here also skips the store, so the map stays
    // exactly as it was.
    if (index == 0 || index >= order.size())
        return;
    std::swap(order[index], order[index - 1]);
    store(values, name, textList(order));
}

void rankDown(Map& values, std::string_view name, std::size_t index)
{
    auto order = texts(values, name);
    // Adding to the index avoids size() - 1, which would wrap round to a huge number for an empty
    // list.
    if (index + 1 >= order.size())
        return;
    std::swap(order[index], order[index + 1]);
    store(values, name, textList(order));
}

void rankRemove(Map& values, std::string_view name, const std::string& choice)
{
    auto order = texts(values, name);
    // Takes out every equal entry; those below move up and keep their order.
    std::erase(order, choice);
    store(values, name, textList(order));
}

void rankAdd(Map& values, std::string_view name, const std::string& choice)
{
    auto order = texts(values, name);
    // A new choice gets the last rank. No search is made for a copy already in the list.
    order.push_back(choice);
    store(values, name, textList(order));
}

// Returns a copy, so changes to it reach the form only through setObject().
Map object(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* map = value ? value->mapValue() : nullptr;
    return map ? *map : Map{};
}

void setObject(Map& values, std::string_view name, Map object)
{
    store(values, name, AnyValue(std::move(object)));
}

// Absent and empty are kept apart here: an empty list gives an empty vector, anything that is not
// a list of maps gives none. setRow() and deleteRow() then do nothing, while addRow() starts a new
// list.
std::optional<std::vector<Map>> rows(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list)
        return std::nullopt;
    std::vector<Map> out;
    for (const auto& element : *list) {
        const auto* map = element.mapValue();
        if (!map)
            return std::nullopt;
        out.push_back(*map);
    }
    return out;
}

std::size_t rowCount(const Map& values, std::string_view name)
{
    auto stored = rows(values, name);
    return stored ? stored->size() : 0;
}

Map row(const Map& values, std::string_view name, std::size_t index)
{
    auto stored = rows(values, name);
    // An index past the end gives the same empty map as a blank row; rowCount() tells the two
    // apart.
    return stored && index < stored->size() ? (*stored)[index] : Map{};
}

namespace {
void storeRows(Map& values, std::string_view name, std::vector<Map> list)
{
    AnyValue::Array array;
    // The list was passed by value, so each map can be moved out of it.
    for (auto& map : list)
        array.emplace_back(std::move(map));
    store(values, name, AnyValue(std::move(array)));
}
} // namespace

void setRow(Map& values, std::string_view name, std::size_t index, Map row)
{
    auto stored = rows(values, name);
    // Replaces existing rows only; new ones come from addRow().
    if (!stored || index >= stored->size())
        return;
    (*stored)[index] = std::move(row);
    storeRows(values, name, std::move(*stored));
}

void deleteRow(Map& values, std::string_view name, std::size_t index)
{
    auto stored = rows(values, name);
    if (!stored || index >= stored->size())
        return;
    // Later rows move down by one, so indices a caller holds beyond this one no longer fit.
    stored->erase(stored->begin() + static_cast<std::ptrdiff_t>(index));
    storeRows(values, name, std::move(*stored));
}

void addRow(Map& values, std::string_view name)
{
    // A value that is not a list of maps is replaced by a list holding one blank row.
    auto stored = rows(values, name).value_or(std::vector<Map>{});
    stored.emplace_back();
    storeRows(values, name, std::move(stored));
}

std::string pngDataURL(const DesktopCore::Bytes& png)
{
    return std::string(pngDataPrefix) + DesktopCore::base64Encode(png);
}

std::optional<DesktopCore::Bytes> pictureBytes(const Map& values, std::string_view name)
{
    const auto* value = entry(values, name);
    const auto* string = value ? value->stringValue() : nullptr;
    if (!string)
        return std::nullopt;
    std::string_view encoded = *string;
    // Base64 has no comma in its alphabet, so the last comma must end the prefix. A text without a
    // comma is decoded whole.
    if (auto comma = encoded.rfind(','); comma != std::string_view::npos)
        encoded.remove_prefix(comma + 1);
    return DesktopCore::base64StandardDecode(encoded);
}

void setPicture(Map& values, std::string_view name, const std::optional<DesktopCore::Bytes>& png)
{
    // No picture means no entry at all, not an empty text.
    if (!png) {
        if (auto found = values.find(name); found != values.end())
            values.erase(found);
        return;
    }
    store(values, name, AnyValue(pngDataURL(*png)));
}

bool isAllowedImageAddress(std::string_view address)
{
    // The longest prefix tested has 23 characters, so lowering the first 32 is enough and a large
    // embedded picture is not copied.
    const std::string head = lower(address.substr(0, 32));
    if (head.starts_with("https://"))
        return address.size() > 8;
    return head.starts_with("data:image/png;base64,") || head.starts_with("data:image/jpeg;base64,") ||
           head.starts_with("data:image/jpg;base64,");
}

} // namespace Korvane::TemplateAnswers
