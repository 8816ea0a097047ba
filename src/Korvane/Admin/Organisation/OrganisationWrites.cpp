// How a school or subject write becomes the model's operation, and how the selection carries the refusal texts.

#include "Korvane/Admin/Organisation/OrganisationWrites.h"

#include "Korvane/Localisation/L10n.h"

#include <map>
#include <optional>
#include <utility>

namespace Korvane::Admin {

NativeAdminModel::Work organisationWrite(std::shared_ptr<const AdminScope> scope, bool schools,
                                         std::function<AdminResult<void>()> write, std::string notice)
{
    return [scope = std::move(scope), schools, write = std::move(write),
            notice = std::move(notice)]() -> AdminResult<NativeAdminModel::Apply> {
        if (auto written = write(); !written) return std::unexpected(written.error());
        std::optional<NativeAdminModel::Apply> reload;
        if (schools) {
            auto organisation = NativeAdminModel::loadOrganisation(*scope);
            if (!organisation) return std::unexpected(organisation.error());
            reload = std::move(*organisation);
        }
        return [reload = std::move(reload), notice](NativeAdminModel& model) {
            if (reload) {
                const auto chosen = model.schoolID();
                (*reload)(model);
                for (const auto& school : model.schools())
                    if (school.id == chosen) model.setSchoolID(chosen);
            }
            model.setNotice(notice);
        };
    };
}

OrganisationSelection organisationSelection(const NativeAdminModel& model, const L10n& l10n)
{
    auto selection = OrganisationSelection::of(model);
    std::map<std::string, std::string, std::less<>> texts;
    for (const auto key : {schoolLimitReachedKey, changedElsewhereKey})
        texts.emplace(key, l10n.text(key));
    selection.translate = [texts = std::move(texts)](std::string_view key) {
        const auto found = texts.find(key);
        return found == texts.end() ? std::string(key) : found->second;
    };
    return selection;
}

} // namespace Korvane::Admin
