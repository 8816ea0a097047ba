// Text helpers the assistants page's files share (private to the page).

#pragma once

#include "Korvane/AssistantsPage/AssistantsContent.h"
#include "Korvane/Localisation/L10n.h"

#include "DesktopCore/JSONValue.h"

#include <QString>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The stored choices of the page, kept across runs.
constexpr std::string_view tabKey = "native.assistants.tab";
// The text is the key the choice is stored under; with another text, a choice saved earlier would
// no longer be found.
constexpr std::string_view filterKey = "native.assistants.filter";
constexpr std::string_view detailWidthKey = "native.assistants.detailWidth";

// Bridges the std::string texts to Qt's widgets; fromStdString() reads the bytes as UTF-8.
inline QString localized(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

inline std::string_view filterTitleKey(AssistantFilter filter)
{
    switch (filter) {
    case AssistantFilter::all: return "ASSISTANTS.FILTERS.ALL";
    case AssistantFilter::favorites: return "ASSISTANTS.FILTERS.FAVORITES";
    case AssistantFilter::mine: return "ASSISTANTS.FILTERS.MINE";
    case AssistantFilter::shared: return "ASSISTANTS.FILTERS.SHARED_WITH_ME";
    case AssistantFilter::organization: return "ASSISTANTS.FILTERS.ORGANIZATION";
    }
    // Reached only by a value outside the cases above, which then gets the title of the unfiltered
    // list.
    return "ASSISTANTS.FILTERS.ALL";
}

// A missing key and a value that is not text both give an empty string, so callers cannot tell
// them from a stored empty text.
inline QString textOf(const AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    const auto* text = found == data.end() ? nullptr : found->second.stringValue();
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

} // namespace Korvane
