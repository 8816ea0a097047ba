// The application's language platform for widgets, with its restart prompt.

#pragma once

#include "Korvane/Localisation/LanguagePlatform.h"

#include <functional>
#include <utility>

namespace Korvane {

// The application's language platform: the locale, the writing direction of the widgets (taken
// at launch; a change of direction waits for the restart the prompt offers) and the restart
// prompt, which starts a new instance of this program and ends the running one.
class WidgetLanguagePlatform final : public CoreLanguagePlatform {
public:
    // `beforeRelaunch` runs just before the new instance starts (the application lets go of what
    // the new one must take over).
    explicit WidgetLanguagePlatform(std::function<void()> beforeRelaunch = {}) : beforeRelaunch_(std::move(beforeRelaunch)) {}

    void apply(std::string_view platformCode, bool rightToLeft) override;
    void promptRestart(const RestartPromptTexts& texts) override;

private:
    std::function<void()> beforeRelaunch_;
    bool directionSet_ = false;
};

} // namespace Korvane
