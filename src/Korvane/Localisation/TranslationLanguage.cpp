// How the interface language is resolved, chosen and shared across the process.

#include "Korvane/Localisation/TranslationLanguage.h"

#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/Log.h"

#include <algorithm>

namespace Korvane {

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TranslationLanguage>& sharedInstance()
{
    static std::shared_ptr<TranslationLanguage> instance;
    return instance;
}

} // namespace

bool TranslationLanguage::isSupported(std::string_view code)
{
    return std::ranges::any_of(supported, [&](const SupportedLanguage& language) { return language.code == code; });
}

bool TranslationLanguage::isRightToLeft(std::string_view code)
{
    return code == "ar" || code == "fa";
}

std::string TranslationLanguage::platformForm(std::string_view code)
{
    if (code == "no") return "nb";
    if (code == "zh") return "zh-Hans";
    return std::string(code);
}

std::string TranslationLanguage::resolve(const std::optional<std::string>& stored,
                                         const std::vector<std::string>& preferred)
{
    std::string candidate;
    if (stored) {
        candidate = *stored;
    } else if (preferred.empty()) {
        candidate = defaultCode;
    } else {
        candidate = preferred.front().substr(0, 2);
        if (candidate == "nb" || candidate == "nn") candidate = "no";
    }
    return isSupported(candidate) ? candidate : std::string(defaultCode);
}

TranslationLanguage::TranslationLanguage(std::shared_ptr<DesktopCore::UserDefaults> defaults,
                                         std::shared_ptr<LanguagePlatform> platform,
                                         std::shared_ptr<TranslationCatalogs> catalogs, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), platform_(std::move(platform)), catalogs_(std::move(catalogs))
{
    value_ = resolveInitialCode();
    applyPlatformPreferences(value_);
}

void TranslationLanguage::installShared(std::shared_ptr<TranslationLanguage> language)
{
    std::lock_guard lock(sharedMutex());
    sharedInstance() = std::move(language);
}

std::shared_ptr<TranslationLanguage> TranslationLanguage::shared()
{
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedInstance();
    if (!instance) {
        auto defaults = DesktopCore::UserDefaults::standard(DesktopBrand::current().dataFolderName());
        if (!defaults) {
            DesktopCore::Logger("Korvane", "Localisation").error("no settings folder: {}", defaults.error().reason);
        }
        instance = std::make_shared<TranslationLanguage>(
            defaults ? *defaults : nullptr, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared());
    }
    return instance;
}

std::string TranslationLanguage::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

std::optional<std::string> TranslationLanguage::stored() const
{
    return defaults_ ? defaults_->string(storedKey) : std::nullopt;
}

std::string TranslationLanguage::storedCodeOrDefault(const DesktopCore::UserDefaults* defaults)
{
    return (defaults ? defaults->string(storedKey) : std::nullopt).value_or(std::string(defaultCode));
}

std::string TranslationLanguage::resolveInitialCode() const
{
    const auto stored = defaults_ ? defaults_->string(storedKey) : std::nullopt;
    return resolve(stored, platform_->preferredLanguages());
}

void TranslationLanguage::choose(std::string_view code)
{
    if (!isSupported(code)) return;
    const bool wasRightToLeft = isRightToLeft();
    {
        std::lock_guard lock(mutex_);
        value_ = std::string(code);
    }
    // The locale and Qt's own texts first, so screens redrawn for the new language format dates in it.
    applyPlatformPreferences(code);
    Q_EMIT valueChanged(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())));
    if (defaults_) {
        if (auto stored = defaults_->set(storedKey, DesktopCore::JSONValue(std::string(code))); !stored) {
            DesktopCore::Logger("Korvane", "Localisation").notice("language not saved: {}", stored.error().reason);
        }
    }
    if (isRightToLeft(code) != wasRightToLeft) promptRestart(code);
}

void TranslationLanguage::applyPlatformPreferences(std::string_view code)
{
    platform_->apply(platformForm(code), isRightToLeft(code));
}

void TranslationLanguage::promptRestart(std::string_view code)
{
    platform_->promptRestart({catalogs_->translate("NATIVE.LANGUAGE.RESTART_TITLE", code),
                              catalogs_->translate("NATIVE.LANGUAGE.RESTART_TEXT", code),
                              catalogs_->translate("NATIVE.LANGUAGE.RESTART_NOW", code),
                              catalogs_->translate("NATIVE.LANGUAGE.LATER", code)});
}

} // namespace Korvane
