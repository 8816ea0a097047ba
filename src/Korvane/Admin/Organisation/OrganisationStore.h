// The backend reads and writes of the organisation's schools and subjects, and its seat counts.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Organisation/OrganisationRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The reads and writes of the organisation's schools and subjects, over an immutable scope and the
// school selection copied from the model when the operation started. Blocking; any thread but the
// main one.
namespace Korvane::Admin {

// What an organisation operation reads of the model besides its scope.
struct OrganisationSelection {
    std::string schoolID;
    std::vector<AdminSchool> schools;
    // The user's words for the message keys of the refusals made here; the key itself without one.
    std::function<std::string(std::string_view)> translate;
    // The user's words for a counted notice in the form the count takes; `translate` and the
    // "{{count}}" filled in without one.
    std::function<std::string(std::string_view, std::int64_t)> translateCount;
    // Whether the model still has `schoolID` selected; work that must refuse after a switch asks it.
    std::function<bool()> stillChosen;

    static OrganisationSelection of(const NativeAdminModel& model)
    {
        return {model.schoolID(), model.schools(), {}, {}, model.schoolStillSelected()};
    }
    bool chosenSchoolListed() const;
    bool listed(std::string_view id) const;
};

// The refusal's words for a school the subscription has no room for, naming its limit ("limiet").
std::string schoolLimitWords(const OrganisationSelection& selection, std::optional<std::int64_t> limit);

// The published records of the form's collection: schools by "naam" (all for "badmin" and
// "super", else the model's), the chosen school's subjects by "order" (none without a listed
// school). Read from the server; access checked before and after.
AdminResult<std::vector<AdminManagedRecord>> loadOrganizationRecords(const AdminScope& scope, const TenantFormSchema& form,
                                                                     const OrganisationSelection& selection);

// The organisation's seat maximum: its own "abonnementsgegevens" value, else the first active
// subscription's seat field, else none. Only a failed access check fails.
AdminResult<NativeSeatMaximum> loadSeatMaximum(const AdminScope& scope, std::string_view seatField);
// Seats in use against the maximum, for "super" and "badmin" only: published schools in the school
// edition, published staff with a counted address in the others. None without a maximum.
AdminResult<std::optional<NativeSeatUsage>> loadSeatUsage(const AdminScope& scope);

// Creates (no `stored`) or updates a school or subject. An update writes only the payload's keys,
// as field paths, and only while every one still holds the value the editor started from.
AdminResult<void> saveOrganizationRecord(const AdminScope& scope, const TenantFormSchema& form, const Record& payload,
                                         const std::optional<AdminManagedRecord>& stored,
                                         const OrganisationSelection& selection);
// Deletes a record that is still stored exactly as loaded.
AdminResult<void> deleteOrganizationRecord(const AdminScope& scope, const TenantFormSchema& form,
                                           const AdminManagedRecord& record, const OrganisationSelection& selection);

} // namespace Korvane::Admin
