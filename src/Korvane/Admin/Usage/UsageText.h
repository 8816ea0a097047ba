// Text helpers the usage screen and its price editor share (private to the screen).

#pragma once

#include "Korvane/Localisation/Utf8Text.h"

#include <QString>

#include <string>
#include <string_view>

namespace Korvane::Admin {

namespace {

inline std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

} // namespace

} // namespace Korvane::Admin
