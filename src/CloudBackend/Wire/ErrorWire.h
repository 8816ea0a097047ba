// The wire form of every protocol's error bodies.

#pragma once

// Error bodies of every protocol.

#include "CloudBackend/BackendError.h"
#include "DesktopCore/JSONValue.h"

#include <string_view>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// The server's error body: {"error": {"code": <HTTP status>, "message", "status": "NOT_FOUND"}};
// for the identity service the message is the reason's name ("INVALID_PASSWORD"), and for callable
// functions the body is {"error": {"status", "message", "details"?}}.
JSONValue encodeError(const BackendError& error);
// The error a client reads from a failed reply: the body's status name, or the HTTP status when the
// body names none or cannot be read; the identity reason from the message; callable details.
BackendError decodeError(Service service, int httpStatus, std::string_view body);
// The same from the object inside "error" (callable replies and stream events carry one).
BackendError decodeErrorObject(Service service, int httpStatus, const JSONValue& error);

} // namespace CloudBackend::RestWire
