// Reading a field of a stored transcription record, which the transcript, minutes and cloud file readers share.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <string>

namespace Korvane::TranscriptFields {

inline std::string stringField(const DesktopCore::AnyValue::Map& data, const std::string& key)
{
    const auto found = data.find(key);
    if (found == data.end() || !found->second.stringValue()) return {};
    return *found->second.stringValue();
}

inline const DesktopCore::AnyValue* field(const DesktopCore::AnyValue::Map& data, const std::string& key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

} // namespace Korvane::TranscriptFields
