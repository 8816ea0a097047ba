// The payload readers, refusal, time stamp and record maker the teacher oversight and lesson functions share.

#pragma once

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/AnyValue.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// Private to TeacherOversightFunctions.cpp and LessonFunctions.cpp.
namespace CloudBackend::TeacherCalls {

inline const std::string* text(const DesktopCore::AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value ? value->stringValue() : nullptr;
}

inline std::string textOr(const DesktopCore::AnyValue& map, std::string_view key)
{
    const auto* value = text(map, key);
    return value ? *value : std::string();
}

inline BackendError refused(StatusCode code, std::string message) { return functionsError(code, std::move(message)); }

// "2026-03-02T09:15:00.000Z": milliseconds, so two changes within a second still differ.
inline std::string isoText(std::chrono::system_clock::time_point moment)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 96> out{};
    std::snprintf(out.data(), out.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds % 1000));
    return out.data();
}

inline std::string createdBy(const DocumentSnapshot& document)
{
    const auto* meta = document.get("_fl_meta_");
    return meta ? textOr(*meta, "createdBy") : std::string();
}

} // namespace CloudBackend::TeacherCalls
