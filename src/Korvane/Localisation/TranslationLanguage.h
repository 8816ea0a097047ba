// The chosen interface language and the languages the application supports.

#pragma once

#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

struct SupportedLanguage {
    std::string_view code;
    std::string_view nativeName;
};

// The chosen interface language. Observable: valueChanged is emitted whenever a choice changes it,
// so every translated text follows at once.
class TranslationLanguage : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view storedKey = "native.language";
    static constexpr std::string_view defaultCode = "nl";
    static constexpr std::array<SupportedLanguage, 20> supported{{
        {"nl", "Nederlands"}, {"en", "English"},   {"de", "Deutsch"}, {"fr", "Français"}, {"es", "Español"},
        {"it", "Italiano"},   {"pt", "Português"}, {"pl", "Polski"},  {"ro", "Română"},   {"da", "Dansk"},
        {"no", "Norsk"},      {"sv", "Svenska"},   {"tr", "Türkçe"},  {"ru", "Русский"},  {"uk", "Українська"},
        {"ar", "العربية"},    {"fa", "فارسی"},     {"hi", "हिन्दी"},   {"zh", "中文"},     {"ja", "日本語"},
    }};

    // Exact comparison: "EN" and "nb" are not supported codes.
    static bool isSupported(std::string_view code);
    static bool isRightToLeft(std::string_view code);
    // The locale form of a code: "no" → "nb", "zh" → "zh-Hans", others unchanged.
    static std::string platformForm(std::string_view code);
    // The stored choice as it is when there is one, else the first preferred language's first two
    // characters ("nb" and "nn" read as "no"); "nl" when that is not a supported code.
    static std::string resolve(const std::optional<std::string>& stored, const std::vector<std::string>& preferred);

    // Resolves the initial value and applies it to the platform.
    TranslationLanguage(std::shared_ptr<DesktopCore::UserDefaults> defaults, std::shared_ptr<LanguagePlatform> platform,
                        std::shared_ptr<TranslationCatalogs> catalogs, QObject* parent = nullptr);

    // The application installs its instance before first use; otherwise one with the edition's
    // defaults and the QtCore platform is made on first use.
    static void installShared(std::shared_ptr<TranslationLanguage> language);
    static std::shared_ptr<TranslationLanguage> shared();

    std::string value() const;
    // The code stored under "native.language" as it is, none when nothing is stored.
    std::optional<std::string> stored() const;
    // The code stored under "native.language" in `defaults`, "nl" when none is stored or there are no
    // defaults: what requests that carry the stored language send, read afresh at each call.
    static std::string storedCodeOrDefault(const DesktopCore::UserDefaults* defaults);
    bool isRightToLeft() const { return isRightToLeft(value()); }
    // Read afresh from the defaults and the platform at every call; feature models send it to the backend.
    std::string resolveInitialCode() const;

    // Ignores an unsupported code. Otherwise sets the value, stores it, applies it to the platform
    // and offers a restart when the writing direction changed.
    void choose(std::string_view code);
    void applyPlatformPreferences(std::string_view code);

    const std::shared_ptr<TranslationCatalogs>& catalogs() const { return catalogs_; }

Q_SIGNALS:
    void valueChanged(const QString& code);

private:
    void promptRestart(std::string_view code);

    const std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    const std::shared_ptr<LanguagePlatform> platform_;
    const std::shared_ptr<TranslationCatalogs> catalogs_;
    mutable std::mutex mutex_; // guards value_
    std::string value_;
};

} // namespace Korvane
