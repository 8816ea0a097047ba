// Text helpers the usage screen and its price editor share (private to the screen).

#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace Korvane::Admin {

namespace {

inline QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

inline std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

} // namespace

} // namespace Korvane::Admin
