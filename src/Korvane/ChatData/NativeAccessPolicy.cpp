// Reading and writing the closed-mode access policy's five required flags.

#include "Korvane/ChatData/NativeAccessPolicy.h"

#include "Korvane/Backend/RecordFields.h"

#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

// Converts the policy between a map and its five Booleans, all or nothing on the way in. fromAny
// and anyValue must name the same keys, or a written policy could not be read back.
std::optional<NativeAccessPolicy> NativeAccessPolicy::fromAny(const AnyValue& value)
{
    NativeAccessPolicy policy;
    // Pairs each key with the address of its field in the local policy, so one loop does both the
    // check and the assignment.
    for (auto [key, field] : {std::pair<const char*, bool*>{"geslotenModus", &policy.geslotenModus},
                              {"transcriptionAllowed", &policy.transcriptionAllowed},
                              {"fileUploadAllowed", &policy.fileUploadAllowed},
                              {"assistantsAllowed", &policy.assistantsAllowed},
                              {"supportAllowed", &policy.supportAllowed}}) {
        const auto flag = boolField(value, key);
        // A missing flag is not taken as false: four good flags and one absent give no policy, so
        // the caller can tell an unreadable answer from a restrictive one.
        if (!flag) return std::nullopt;
        *field = *flag;
    }
    return policy;
}

AnyValue NativeAccessPolicy::anyValue() const
{
    return AnyValue::map({{"geslotenModus", geslotenModus},
                          {"transcriptionAllowed", transcriptionAllowed},
                          {"fileUploadAllowed", fileUploadAllowed},
                          {"assistantsAllowed", assistantsAllowed},
                          {"supportAllowed", supportAllowed}});
}

} // namespace Korvane
