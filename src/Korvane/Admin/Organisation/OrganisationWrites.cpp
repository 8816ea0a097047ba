// How a school or subject write becomes the model's operation, and how the selection carries the refusal texts.

#include "Korvane/Admin/Organisation/OrganisationWrites.h"

#include "Korvane/Localisation/L10n.h"

#include <map>
#include <optional>
#include <utility>

namespace Korvane::Admin {

namespace {

// The organisation data read again, applied keeping the chosen school while it is still listed.
AdminResult<NativeAdminModel::Apply> reloadKeepingChoice(const AdminScope& scope)
{
    // The server read happens here, inside the operation; only the returned closure touches the
    // model. A failed read therefore leaves the model as it was.
    auto organisation = NativeAdminModel::loadOrganisation(scope);
    if (!organisation) return std::unexpected(organisation.error());
    return [reload = std::move(*organisation)](NativeAdminModel& model) {
        // The choice is copied before the reload runs, because the reload may replace it. If the
        // school is no longer listed, whatever selection the reload left stands.
        const auto chosen = model.schoolID();
        reload(model);
        for (const auto& school : model.schools())
            if (school.id == chosen) model.setSchoolID(chosen);
    };
}

} // namespace

NativeAdminModel::Work organisationWrite(std::shared_ptr<const AdminScope> scope, bool schools,
                                         std::function<AdminResult<void>()> write, std::string notice)
{
    return [scope = std::move(scope), schools, write = std::move(write),
            notice = std::move(notice)]() -> AdminResult<NativeAdminModel::Apply> {
        // A failed write ends the operation here, with no reread and no notice.
        if (auto written = write(); !written) return std::unexpected(written.error());
        std::optional<NativeAdminModel::Apply> reload;
        if (schools) {
            auto organisation = reloadKeepingChoice(*scope);
            // The write has already succeeded at this point, so an error returned here comes from
            // the reread.
            if (!organisation) return std::unexpected(organisation.error());
            reload = std::move(*organisation);
        }
        return [reload = std::move(reload), notice](NativeAdminModel& model) {
            // Without `schools` there is no reload, and the model only gets the notice.
            if (reload) (*reload)(model);
            model.setNotice(notice);
        };
    };
}

NativeAdminModel::Work organisationDeletion(std::function<AdminResult<void>()> write, std::string notice)
{
    return [write = std::move(write), notice = std::move(notice)]() -> AdminResult<NativeAdminModel::Apply> {
        // Nothing is read after this write, so once it succeeds the operation succeeds too.
        if (auto written = write(); !written) return std::unexpected(written.error());
        return [notice](NativeAdminModel& model) {
            model.setLoaded(false);
            model.setNotice(notice);
        };
    };
}

NativeAdminModel::Work organisationReload(std::shared_ptr<const AdminScope> scope, std::optional<std::string> notice)
{
    return [scope = std::move(scope), notice = std::move(notice)]() -> AdminResult<NativeAdminModel::Apply> {
        auto reload = reloadKeepingChoice(*scope);
        if (!reload) return std::unexpected(reload.error());
        return [reload = std::move(*reload), notice](NativeAdminModel& model) {
            reload(model);
            if (notice) model.setNotice(*notice);
        };
    };
}

OrganisationSelection organisationSelection(const NativeAdminModel& model, const L10n& l10n)
{
    auto selection = OrganisationSelection::of(model);
    std::map<std::string, std::string, std::less<>> texts;
    // The texts are copied into the closure, so a worker can ask for them without touching `l10n`.
    // Any key other than these two comes back as itself. `translateCount` stays unset, which
    // leaves counted notices to `translate`.
    for (const auto key : {schoolLimitReachedKey, changedElsewhereKey})
        texts.emplace(key, l10n.text(key));
    selection.translate = [texts = std::move(texts)](std::string_view key) {
        const auto found = texts.find(key);
        return found == texts.end() ? std::string(key) : found->second;
    };
    return selection;
}

} // namespace Korvane::Admin
