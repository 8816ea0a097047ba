#pragma once

// The language platform of the window tests: the chosen language's direction applied to the widgets
// as the application does, without offering the restart.

#include "Korvane/Localisation/WidgetLanguagePlatform.h"

#include <string_view>

namespace TestSupport {

class WidgetDirectionPlatform final : public Korvane::CoreLanguagePlatform {
public:
    void apply(std::string_view code, bool rightToLeft) override { Korvane::WidgetLanguagePlatform().apply(code, rightToLeft); }
};

} // namespace TestSupport
