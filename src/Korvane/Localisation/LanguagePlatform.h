// What the interface language needs of the desktop: preferred languages, locale, direction and restart offer.

#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QLocale;

namespace Korvane {

// The four texts of the restart offer, already in the newly chosen language.
struct RestartPromptTexts {
    std::string title;
    std::string text;
    std::string restartNow;
    std::string later;
};

// What the interface language needs of the desktop: the user's preferred languages, the process's
// locale and writing direction, and the offer to restart. The application installs one that can
// show a dialog; without it (tools, tests) the locale is set and no prompt is shown.
class LanguagePlatform {
public:
    virtual ~LanguagePlatform() = default;

    // The user's preferred languages, most preferred first ("en-GB", "nl", ...).
    virtual std::vector<std::string> preferredLanguages() const = 0;
    // Makes `platformCode` ("nb", "zh-Hans", "de", ...) the process's locale and direction.
    virtual void apply(std::string_view platformCode, bool rightToLeft) = 0;
    // Offers to restart the application now; on the main thread.
    virtual void promptRestart(const RestartPromptTexts& texts) = 0;
};

// Loads Qt's own translations (the file and folder pickers, standard buttons, context menus of text fields) of
// `locale` from `folder` (Qt's translations folder when empty) into the application, in place of the language
// loaded before; false where Qt has none for the language, which leaves Qt's texts in English.
bool installQtTranslations(const QLocale& locale, const QString& folder = {});

// The locale of QtCore only: QLocale's system languages and default; no prompt.
class CoreLanguagePlatform : public LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override;
    void apply(std::string_view platformCode, bool rightToLeft) override;
    void promptRestart(const RestartPromptTexts&) override {}
};

} // namespace Korvane
