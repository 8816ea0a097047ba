#pragma once

#include "Korvane/Localisation/LanguagePlatform.h"

namespace Korvane {

// The application's language platform: the locale, the writing direction of the widgets (taken
// at launch; a change of direction waits for the restart the prompt offers) and the restart
// prompt, which starts a new instance of this program and ends the running one.
class WidgetLanguagePlatform final : public CoreLanguagePlatform {
public:
    void apply(std::string_view platformCode, bool rightToLeft) override;
    void promptRestart(const RestartPromptTexts& texts) override;

private:
    bool directionSet_ = false;
};

} // namespace Korvane
