// The sandbox's availability: its JSON form and its hash.

#include "DesktopAgent/Sandbox/SandboxInfo.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

// Goes through `fromJSON` instead of filling the fields directly, so a value made here passes the
// same checks as one read from outside. Only `object` is moved into the decoder, which leaves
// `kind` and `reason` for the fallback.
SandboxInfo SandboxInfo::make(bool available, std::optional<std::string> kind, std::optional<std::string> reason)
{
    JSONValue::Object object;
    object.insertOrAssign("available", available);
    Coding::setOptional(object, "kind", kind);
    Coding::setOptional(object, "reason", reason);
    if (auto decoded = fromJSON(JSONValue(std::move(object)))) return std::move(*decoded);
    // Every field is well formed; keep the parts rather than fail should that ever change.
    return SandboxInfo{available, std::move(kind), std::move(reason)};
}

// The keys must stay the same as those in `make` and `fromJSON`, or a value would not survive
// being written and read back.
JSONValue SandboxInfo::toJSON() const
{
    JSONValue::Object object;
    object.insertOrAssign("available", available);
    Coding::setOptional(object, "kind", kind);
    Coding::setOptional(object, "reason", reason);
    return JSONValue(std::move(object));
}

std::expected<SandboxInfo, CodingError> SandboxInfo::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "sandbox information"));
    SandboxInfo info;
    info.available = TRY(Coding::requiredBool(*object, "available"));
    info.kind = TRY(Coding::optionalString(*object, "kind"));
    info.reason = TRY(Coding::optionalString(*object, "reason"));
    return info;
}

} // namespace DesktopAgent

// Takes in the same three fields that the defaulted `operator==` compares, so equal values hash
// alike.
std::size_t std::hash<DesktopAgent::SandboxInfo>::operator()(const DesktopAgent::SandboxInfo& info) const noexcept
{
    return DesktopAgent::Hashing::all(info.available, info.kind, info.reason);
}
