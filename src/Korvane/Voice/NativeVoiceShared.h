// The log and text helpers the voice model's files share (private to the model).

#pragma once

#include "DesktopCore/Log.h"

#include <algorithm>
#include <string>

namespace Korvane {

namespace {

const DesktopCore::Logger voiceLog("Korvane", "Voice");

inline std::string trimmed(const std::string& text)
{
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

} // namespace

} // namespace Korvane
