// Readers and writers of the account's lists the assistants model's files share (private to the model).

#pragma once

#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "DesktopCore/JSONValue.h"

#include <QUuid>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Korvane {

using DesktopCore::AnyValue;

using CloudBackend::FilterOperator;

using CloudBackend::BackendError;

namespace {

// Reads optional text lists and text maps out of loosely typed account data, and builds lists for
// writing back. A lookup gives a null pointer for a missing key, and both readers take null as
// empty, so lookups and readers chain without checks in between.
inline const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

inline std::vector<std::string> textList(const AnyValue* value)
{
    std::vector<std::string> out;
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return out;
    for (const auto& element : *list) {
        const auto* text = element.stringValue();
        // One element that is not text empties the whole result: "a", 3, "b" gives nothing, not
        // "a" and "b".
        if (!text) return {};
        out.push_back(*text);
    }
    return out;
}

// Entries whose value is not text are skipped and the rest kept, unlike in textList.
inline std::map<std::string, std::string> textMap(const AnyValue* value)
{
    std::map<std::string, std::string> out;
    const auto* map = value ? value->mapValue() : nullptr;
    if (!map) return out;
    for (const auto& [key, element] : *map)
        if (const auto* text = element.stringValue()) out.emplace(key, *text);
    return out;
}

inline AnyValue textArray(const std::vector<std::string>& texts)
{
    AnyValue::Array out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.emplace_back(text);
    return AnyValue(std::move(out));
}

inline std::string newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

} // namespace

} // namespace Korvane
