// The closed-mode access policy: which features the organisation's closed mode leaves open.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>

namespace Korvane {

// The answer of "checkClosedModeRestrictions". Every key is required and must be a Boolean.
struct NativeAccessPolicy {
    bool geslotenModus = false;
    bool transcriptionAllowed = false;
    bool fileUploadAllowed = false;
    bool assistantsAllowed = false;
    bool supportAllowed = false;

    static std::optional<NativeAccessPolicy> fromAny(const DesktopCore::AnyValue& value);
    DesktopCore::AnyValue anyValue() const;

    bool allowsFileUpload() const { return !geslotenModus && fileUploadAllowed; }
    bool allowsSupport() const { return !geslotenModus && supportAllowed; }

    friend bool operator==(const NativeAccessPolicy&, const NativeAccessPolicy&) = default;
};

} // namespace Korvane
