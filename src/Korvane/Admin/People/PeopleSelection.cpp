// How the people stores' selection gets the shown language's words, safe to read from the work's thread.

#include "Korvane/Admin/People/PeopleSelection.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Localisation/L10n.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Korvane::Admin {

OrganisationSelection peopleSelection(const NativeAdminModel& model, const L10n& l10n)
{
    auto selection = OrganisationSelection::of(model);
    std::map<std::string, std::string, std::less<>> texts;
    for (const auto key : bulkMessageKeys) texts.emplace(key, l10n.text(key));
    selection.translate = [texts = std::move(texts)](std::string_view key) {
        const auto found = texts.find(key);
        return found == texts.end() ? std::string(key) : found->second;
    };
    // The catalogues are safe to read from the work's thread; the language is the one shown now.
    selection.translateCount = [catalogs = l10n.language()->catalogs(), code = l10n.language()->value()](std::string_view key, std::int64_t count) {
        return catalogs->translateCount(key, code, count);
    };
    return selection;
}

} // namespace Korvane::Admin
