// How every protocol's error bodies are written and read.

#include "CloudBackend/Wire/ErrorWire.h"

#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/WireSupport.h"

#include <fmt/format.h>

#include <vector>

namespace CloudBackend::RestWire {

using Member = JSONValue::Member;

JSONValue encodeError(const BackendError& error)
{
    const auto status = statusName(error.code);
    if (error.service == Service::functions) {
        std::vector<Member> members{{"status", status}, {"message", error.message}};
        if (error.details) {
            if (auto details = encodeCallableValue(*error.details))
                members.emplace_back("details", std::move(*details));
        }
        return JSONValue::object({{"error", makeObject(std::move(members))}});
    }
    if (error.service == Service::auth && error.authReason != AuthReason::none) {
        const auto reason = authReasonName(error.authReason);
        const std::string message = error.message.empty() || error.message == reason
                                        ? std::string(reason)
                                        : fmt::format("{} : {}", reason, error.message);
        return JSONValue::object(
            {{"error", JSONValue::object(
                           {{"code", 400},
                            {"message", message},
                            {"errors", JSONValue::array({JSONValue::object(
                                           {{"message", message}, {"domain", "global"}, {"reason", "invalid"}})})}})}});
    }
    return JSONValue::object(
        {{"error",
          JSONValue::object({{"code", httpStatusFor(error.code)}, {"message", error.message}, {"status", status}})}});
}

BackendError decodeError(Service service, int httpStatus, std::string_view body)
{
    auto json = JSONValue::parse(body);
    const JSONValue* error = json ? (*json)["error"] : nullptr;
    if (!error || !error->objectValue()) {
        BackendError result(service, statusForHTTP(httpStatus),
                            fmt::format("HTTP {} without an error body", httpStatus));
        if (result.code == StatusCode::ok) result.code = StatusCode::unknown;
        return result;
    }
    return decodeErrorObject(service, httpStatus, *error);
}

BackendError decodeErrorObject(Service service, int httpStatus, const JSONValue& error)
{
    BackendError result(service, statusForHTTP(httpStatus), fmt::format("HTTP {}", httpStatus));
    if (const auto* code = error["code"]) {
        if (const auto number = jsonInteger(*code)) result.code = statusForHTTP(static_cast<int>(*number));
    }
    if (const auto* status = error["status"]; status && status->stringValue()) {
        if (const auto code = statusFromName(*status->stringValue())) result.code = *code;
    }
    if (const auto* message = error["message"]; message && message->stringValue() && !message->stringValue()->empty())
        result.message = *message->stringValue();
    if (service == Service::auth) {
        result.authReason = authReasonFromName(result.message);
        // With e-mail enumeration protection on, the service gives this one reason for a wrong
        // password and an unknown address alike.
        if (result.authReason == AuthReason::none && result.message.starts_with("INVALID_LOGIN_CREDENTIALS"))
            result.authReason = AuthReason::wrongPassword;
        if (result.authReason != AuthReason::none) result.code = statusFor(result.authReason);
    }
    if (const auto* details = error["details"]; details && service == Service::functions) {
        if (auto decoded = decodeCallableValue(*details)) result.details = std::move(*decoded);
    }
    // A reply that claims success in its body cannot be an error reply's meaning.
    if (result.code == StatusCode::ok) result.code = StatusCode::unknown;
    return result;
}

} // namespace CloudBackend::RestWire
