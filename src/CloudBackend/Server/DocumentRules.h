#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/LocalBackend.h"

#include <expected>
#include <string_view>

namespace CloudBackend {

// The employee's main location ("medewerkers/<id>.hoofdvestiging") is written only by the
// employee whose record it is (its "email", letter case ignored, is the caller's) and only to a
// location of the record's "alleVestigingen"; a board administrator ("badmin" claim) of the
// tenant owning the database may set any. Other writes pass. Refusals are permission-denied.
std::expected<void, BackendError> employeeLocationAccess(LocalBackend& engine, std::string_view database,
                                                         const Write& write, const DocumentData& claims);

} // namespace CloudBackend
