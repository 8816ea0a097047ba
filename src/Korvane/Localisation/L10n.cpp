// The translator views receive, over the chosen language and the catalogues.

#include "Korvane/Localisation/L10n.h"

namespace Korvane {

// Looks up texts by passing the language object's current value to its catalogues on each call, so
// nothing translated is kept here. The language must not be null, since its signal is connected at
// once and passed on as changed.
L10n::L10n(std::shared_ptr<TranslationLanguage> language, QObject* parent)
    : QObject(parent), language_(std::move(language))
{
    connect(language_.get(), &TranslationLanguage::valueChanged, this, &L10n::changed);
}

L10n& L10n::shared()
{
    // Held by a pointer that is never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static L10n* const instance = new L10n(TranslationLanguage::shared());
    return *instance;
}

std::string L10n::text(std::string_view key, const TranslationParameters& parameters) const
{
    return language_->catalogs()->translate(key, language_->value(), parameters);
}

std::string L10n::countText(std::string_view key, std::int64_t count, const TranslationParameters& parameters) const
{
    return language_->catalogs()->translateCount(key, language_->value(), count, parameters);
}

std::string L10n::storedLanguageText(std::string_view key) const
{
    const auto stored = language_->stored();
    // A stored code that is no longer supported is treated like none at all.
    const std::string code =
        stored && TranslationLanguage::isSupported(*stored) ? *stored : std::string(TranslationLanguage::defaultCode);
    return language_->catalogs()->translate(key, code);
}

bool L10n::hasText(std::string_view key) const
{
    auto& catalogs = *language_->catalogs();
    return TranslationCatalogs::lookup(key, *catalogs.catalog(language_->value())).has_value() ||
           TranslationCatalogs::lookup(key, *catalogs.catalog(TranslationCatalogs::sourceLanguage)).has_value();
}

} // namespace Korvane
