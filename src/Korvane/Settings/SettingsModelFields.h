// Field names and text helpers the settings model's files share (private to the model).

#pragma once

#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/Errors/ErrorMessages.h"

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

// A failed backend call as the person reads it: a connection that could not be made says so in the
// interface language; any other failure shows the backend's own description, else `fallback`.
inline std::string callMessage(const CloudBackend::BackendError& error, const std::string& fallback)
{
    const auto info = errorInfo(error);
    const bool connection = info.domain == ErrorDomain::network ||
                            ((info.domain == ErrorDomain::functions || info.domain == ErrorDomain::firestore) &&
                             (info.code == 4 || info.code == 14));
    if (connection) return userMessage(info);
    return error.message.empty() ? fallback : error.message;
}

} // namespace

} // namespace Korvane
