// A tenant's provisioning run as the backend reports it, and the wizard's rules over its steps.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationRecords.h"

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A tenant's provisioning run as the backend reports it, and the wizard's rules over it: which of
// the eleven steps are complete, which may start, what each step's inputs must be and what a step
// sends. Stateless; any thread.
namespace Korvane::Admin {

struct NativeSetupSchool {
    std::string id;
    std::string name;
    std::string place;
    friend bool operator==(const NativeSetupSchool&, const NativeSetupSchool&) = default;
};

// One state of a customer's run; `revision` goes back with the next change so a run changed
// meanwhile is refused.
struct NativeTenantSetup {
    std::string id;
    std::string revision;
    DesktopCore::AnyValue::Array steps;
    Record operations;
    std::vector<NativeSetupSchool> schools;
    bool catalogueLoaded = false;

    bool isStepDone(std::string_view step) const;
    // A known step without an operation, not done, no operation running, its prerequisites done.
    bool isStepAvailable(std::string_view step) const;
    // The identifiers a done step produced, from its log entry's data, else its operation's result.
    std::vector<std::string> stepDetails(std::string_view step) const;
};

// None unless "id" and "revision" are non-empty texts, "steps" a list of maps and "operations" a
// map of maps.
std::optional<NativeTenantSetup> decodeTenantSetup(const DesktopCore::AnyValue& reply);

inline constexpr std::array<std::string_view, 11> setupStepOrder = {
    "create-auth", "providers", "database", "config-confirmed", "copy-demo", "create-tenant",
    "board-link",  "board",     "openai",   "anthropic",        "register-api"};
// The step's name in the run's log, empty for the steps the log does not hold.
std::string_view setupBackendStepID(std::string_view step);
std::vector<std::string_view> setupStepPrerequisites(std::string_view step);
// The step's section title key.
std::string setupStepTitleKey(std::string_view step);

// Started and not confirmed complete: only recovery, never run again.
bool isSetupStepUncertain(const NativeTenantSetup& setup, std::string_view step);

// What the wizard's fields hold.
struct SetupInputs {
    std::string displayName;
    std::string databaseID;
    std::string title;
    bool google = false;
    bool microsoft = false;
    bool anonymous = false;
    bool configConfirmed = false;
    bool termsAccepted = false;
    std::string boardNumber;
    std::set<std::string, std::less<>> selectedSchools;
    bool includeOffice = true;
};

// At most this many of a board's schools join the new tenant.
inline constexpr std::size_t mostSetupSchools = 300;

bool isSetupInputValid(std::string_view step, const SetupInputs& inputs, const std::optional<NativeTenantSetup>& setup);
// A school may be ticked while fewer than the most are chosen; a chosen one may always be unticked.
bool canChooseSetupSchool(const SetupInputs& inputs, std::string_view school);
// The "input" a step sends; texts as typed.
Record setupStepInput(std::string_view step, const SetupInputs& inputs);

// Recovery of a started, unconfirmed step: the steps that made an outside resource name it by an
// identifier; releasing a step for a new attempt needs a reason of 20 to 2,000 characters.
bool isResourceSetupStep(std::string_view step);
bool isRecoveryResourceIDValid(std::string_view resourceID);
bool isReleaseReasonValid(std::string_view reason);
// The operation's "recoverable" or "hasReceipt" flag; false when missing or not a Boolean.
bool setupOperationFlag(const NativeTenantSetup& setup, std::string_view step, std::string_view flag);
// The operation's result "tenantId", else "projectId", else "workspaceId", else empty.
std::string recoveryResourcePrefill(const NativeTenantSetup& setup, std::string_view step);

} // namespace Korvane::Admin
