// The texts and codes of the model layer's errors, and which of them overflow the context.

#include "DesktopAgent/Model/AgentError.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

// Turns uncertain tool calls into JSON and back, and answers questions about an AgentError from
// the single case it holds. The message comes from visiting that case, while the code and the two
// overflow tests share detailsCode, which looks inside a provider error's structured details. Only
// code() falls back on the provider's own code; the tests go by the details alone.
JSONValue UncertainToolCall::toJSON() const
{
    return JSONValue::object({{"callId", callId}, {"name", name}, {"summary", summary}});
}

std::expected<UncertainToolCall, CodingError> UncertainToolCall::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "an uncertain tool call"));
    auto callId = TRY(Coding::requiredString(*object, "callId"));
    auto name = TRY(Coding::requiredString(*object, "name"));
    auto summary = TRY(Coding::requiredString(*object, "summary"));
    return UncertainToolCall{std::move(callId), std::move(name), std::move(summary)};
}

namespace {

// The member "code" of a provider error's details, when it is a string.
const std::string* detailsCode(const AgentError& error)
{
    // The pointer returned leads into the error itself, so it may be used only as long as that
    // error lives unchanged.
    const auto* provider = error.as<AgentError::Provider>();
    if (!provider || !provider->details) return nullptr;
    const JSONValue* code = (*provider->details)["code"];
    return code ? code->stringValue() : nullptr;
}

} // namespace

std::string AgentError::message() const
{
    // One overload per case and no catch-all: a case added to the variant without a text here does
    // not compile.
    struct Describe {
        std::string operator()(const Model& error) const { return error.text; }
        std::string operator()(const RecoveryUncertain&) const { return "Een eerdere actie heeft een onzekere uitkomst."; }
        std::string operator()(const InvalidRequest& error) const { return error.text; }
        std::string operator()(const Provider& error) const { return error.message; }
        std::string operator()(const Aborted&) const { return "De taak is gestopt."; }
        std::string operator()(const RecoveryUnavailable&) const { return "Deze taak kan niet worden hervat."; }
        std::string operator()(const Offline&) const { return "Offline modus: er gaat niets naar de server."; }
        std::string operator()(const Cancelled&) const { return "De taak is gestopt."; }
    };
    return std::visit(Describe{}, value_);
}

std::optional<std::string> AgentError::code() const
{
    const auto* provider = as<Provider>();
    if (!provider) return std::nullopt;
    // With code "unavailable" and details {"code": "PROVIDER_BUSY"} this gives "PROVIDER_BUSY";
    // with details {"code": 7}, which is no string, it gives "unavailable".
    if (const auto* fromDetails = detailsCode(*this)) return *fromDetails;
    return provider->code;
}

bool AgentError::isContextOverflow() const
{
    const auto* code = detailsCode(*this);
    return code && *code == "CONTEXT_OVERFLOW";
}

bool AgentError::isOverflowOrBusy() const
{
    const auto* code = detailsCode(*this);
    return code && (*code == "CONTEXT_OVERFLOW" || *code == "PROVIDER_BUSY");
}

} // namespace DesktopAgent

// Covers the same three members that equality compares, so equal calls hash alike.
std::size_t std::hash<DesktopAgent::UncertainToolCall>::operator()(const DesktopAgent::UncertainToolCall& call) const noexcept
{
    return DesktopAgent::Hashing::all(call.callId, call.name, call.summary);
}
