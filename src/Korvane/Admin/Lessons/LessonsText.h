// Text helpers the lessons screen, its table and its sharing sheet share (private to the screen).

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace Korvane::Admin {

namespace {

inline std::function<std::string(std::string_view)> translator(const L10n& l10n)
{
    return [&l10n](std::string_view key) { return l10n.text(key); };
}

} // namespace

} // namespace Korvane::Admin
