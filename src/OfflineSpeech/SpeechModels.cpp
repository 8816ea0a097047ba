// Finding the installed speech models and the one for a locale.

#include "OfflineSpeech/SpeechModels.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace OfflineSpeech {
namespace {

// Folds case and separator so that "en_US", "EN-us" and "en-US" all compare as "en-us". The cast
// to unsigned char keeps tolower defined for bytes above 127.
std::string lowered(std::string_view text)
{
    std::string result(text);
    for (auto& c : result) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// "en-us" → "en-US"; none for a name that is no language[-REGION] tag.
std::optional<std::string> localeOfFolder(std::string_view name)
{
    // Without a dash, find gives npos and substr takes the whole name, so "de" is checked as a
    // bare language.
    const auto dash = name.find('-');
    const auto language = name.substr(0, dash);
    if (language.size() < 2 || language.size() > 3) return std::nullopt;
    if (!std::ranges::all_of(language, [](char c) { return c >= 'a' && c <= 'z'; })) return std::nullopt;
    if (dash == std::string_view::npos) return std::string(language);
    const auto region = name.substr(dash + 1);
    // Everything after the first dash must be two lower-case letters: "en-us-x" leaves "us-x" and
    // is refused, and so is a folder named "en-US".
    if (region.size() != 2 || !std::ranges::all_of(region, [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    std::string locale(language);
    locale += '-';
    for (const char c : region) locale += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return locale;
}

} // namespace

bool SpeechModel::complete() const
{
    // With an error code passed in, a file that cannot be examined counts as absent instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(acousticModel / "mdef", error) &&
           std::filesystem::is_regular_file(languageModel, error) && std::filesystem::is_regular_file(dictionary, error);
}

std::filesystem::path defaultModelRoot() { return "/usr/share/pocketsphinx/model"; }

std::vector<SpeechModel> installedModels(const std::filesystem::path& root)
{
    std::vector<SpeechModel> models;
    std::error_code error;
    // A root that cannot be opened gives an empty list. Each increment sets the error afresh, so a
    // failed check in the body skips one folder without ending the scan.
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) continue;
        const auto name = it->path().filename().string();
        const auto locale = localeOfFolder(name);
        if (!locale) continue;
        SpeechModel model{*locale, it->path() / name, it->path() / (name + ".lm.bin"),
                          it->path() / ("cmudict-" + name + ".dict")};
        if (!std::filesystem::is_regular_file(model.languageModel, error) ||
            !std::filesystem::is_regular_file(model.dictionary, error))
            continue;
        models.push_back(std::move(model));
    }
    // Directory order is unspecified; sorting makes the same-language fallback in modelFor
    // repeatable.
    std::ranges::sort(models, {}, &SpeechModel::locale);
    return models;
}

std::optional<SpeechModel> modelFor(std::string_view locale, const std::vector<SpeechModel>& models)
{
    const auto wanted = lowered(locale);
    for (const auto& model : models)
        if (lowered(model.locale) == wanted) return model;
    // With "en-GB" and "en-US" installed, "en_AU" becomes "en-au", matches neither, and its
    // language "en" then picks "en-GB", the first in the list.
    const auto language = wanted.substr(0, wanted.find('-'));
    for (const auto& model : models)
        if (lowered(model.locale).substr(0, lowered(model.locale).find('-')) == language) return model;
    return std::nullopt;
}

} // namespace OfflineSpeech
