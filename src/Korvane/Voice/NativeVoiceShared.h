// The log and text helpers the voice model's files share (private to the model).

#pragma once

#include "DesktopCore/Log.h"
#include "DesktopCore/NaturalText.h"

#include <algorithm>
#include <string>

namespace Korvane {

namespace {

const DesktopCore::Logger voiceLog("Korvane", "Voice");

// Without Unicode white space and line breaks at either end (no-break spaces included).
inline std::string trimmed(const std::string& text)
{
    return std::string(DesktopCore::trimmedWhiteSpace(text));
}

} // namespace

} // namespace Korvane
