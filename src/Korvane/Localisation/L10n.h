// The translator views receive: texts of the current interface language.

#pragma once

#include "Korvane/Localisation/TranslationLanguage.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Korvane {

// The translator views receive: texts of the current interface language. `changed` follows every
// choice of language, so a view that shows translated text redraws at once.
class L10n : public QObject {
    Q_OBJECT

public:
    explicit L10n(std::shared_ptr<TranslationLanguage> language, QObject* parent = nullptr);

    // Made on first use with the shared language (which applies the current language to the platform).
    static L10n& shared();

    std::string text(std::string_view key, const TranslationParameters& parameters = {}) const;
    // The text for a number of things, in the plural form the language uses for `count`.
    std::string countText(std::string_view key, std::int64_t count, const TranslationParameters& parameters = {}) const;
    // The text in the language stored under "native.language", Dutch when none (or an unsupported
    // one) is stored, whatever the interface shows: confirmations whose titles every device words alike.
    std::string storedLanguageText(std::string_view key) const;
    // True when the current language or Dutch has a text for the key (English does not count).
    bool hasText(std::string_view key) const;

    const std::shared_ptr<TranslationLanguage>& language() const { return language_; }

Q_SIGNALS:
    void changed();

private:
    const std::shared_ptr<TranslationLanguage> language_;
};

} // namespace Korvane
