// Field names and text helpers the settings model's files share (private to the model).

#pragma once

#include "Korvane/Settings/SettingsModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/JSONValue.h"

#include <string>
#include <string_view>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

inline const std::string* text(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

inline const std::string* fieldText(const SettingsModel::Fields& fields, std::string_view key)
{
    const auto found = fields.find(key);
    return found == fields.end() ? nullptr : found->second.stringValue();
}

inline std::string callMessage(const CloudBackend::BackendError& error, const std::string& fallback)
{
    return error.message.empty() ? fallback : error.message;
}

} // namespace

} // namespace Korvane
