// The errors of the model layer and the run loop, with the texts users read.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace DesktopAgent {

// A tool call whose outcome is unknown after an interrupted run.
struct UncertainToolCall {
    std::string callId;
    std::string name;
    // A short rendering of the call's arguments.
    std::string summary;

    // {"callId", "name", "summary"}, all three required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<UncertainToolCall, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const UncertainToolCall&, const UncertainToolCall&) = default;
};

// The error vocabulary of the model layer and the run loop, with the texts users read.
class AgentError {
public:
    // The model call failed or gave no usable answer (the local server's errors too).
    struct Model {
        std::string text;
        friend bool operator==(const Model&, const Model&) = default;
    };
    // An interrupted run left tool calls whose outcome is unknown.
    struct RecoveryUncertain {
        std::vector<UncertainToolCall> calls;
        friend bool operator==(const RecoveryUncertain&, const RecoveryUncertain&) = default;
    };
    // A request to the agent was refused; the text says why.
    struct InvalidRequest {
        std::string text;
        friend bool operator==(const InvalidRequest&, const InvalidRequest&) = default;
    };
    // The backend or provider reported a failure: `code` is the backend's canonical error-code
    // name ("unavailable", "failed-precondition", ...), `details` its structured data.
    struct Provider {
        std::string code;
        std::string message;
        std::optional<DesktopCore::JSONValue> details;
        friend bool operator==(const Provider&, const Provider&) = default;
    };
    // The task was stopped.
    struct Aborted {
        friend bool operator==(const Aborted&, const Aborted&) = default;
    };
    // An interrupted run cannot be resumed.
    struct RecoveryUnavailable {
        friend bool operator==(const RecoveryUnavailable&, const RecoveryUnavailable&) = default;
    };
    // Offline mode is on: nothing may go to the server.
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    // The calling task's cancellation token fired (what a cancelled asynchronous task throws).
    // The run treats it as a stop, like Aborted; it is kept apart so that a stop requested by the
    // caller is not mistaken for a model that gave up on its own.
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };

    using Case = std::variant<Model, RecoveryUncertain, InvalidRequest, Provider, Aborted, RecoveryUnavailable,
                              Offline, Cancelled>;

    // From any case: AgentError error = AgentError::Offline{};
    template <class T>
        requires std::is_constructible_v<Case, T&&>
    AgentError(T&& value) : value_(std::forward<T>(value))
    {
    }

    static AgentError model(std::string text) { return Model{std::move(text)}; }
    static AgentError recoveryUncertain(std::vector<UncertainToolCall> calls) { return RecoveryUncertain{std::move(calls)}; }
    static AgentError invalidRequest(std::string text) { return InvalidRequest{std::move(text)}; }
    static AgentError provider(std::string code, std::string message,
                               std::optional<DesktopCore::JSONValue> details = std::nullopt)
    {
        return Provider{std::move(code), std::move(message), std::move(details)};
    }
    static AgentError aborted() { return Aborted{}; }
    static AgentError recoveryUnavailable() { return RecoveryUnavailable{}; }
    static AgentError offline() { return Offline{}; }
    static AgentError cancelled() { return Cancelled{}; }

    const Case& value() const { return value_; }
    // The payload when the error is of that case, else null: error.as<AgentError::Provider>().
    template <class T> const T* as() const { return std::get_if<T>(&value_); }
    template <class T> bool is() const { return std::holds_alternative<T>(value_); }

    // The user-facing description (Dutch, fixed, or the text the error carries).
    std::string message() const;
    // For a provider error: the member "code" of `details` when that is a string, else its own
    // code. None for every other case.
    std::optional<std::string> code() const;
    // The member "code" of a provider error's `details` is "CONTEXT_OVERFLOW" (its own code is not
    // looked at).
    bool isContextOverflow() const;
    // The member "code" of a provider error's `details` is "CONTEXT_OVERFLOW" or "PROVIDER_BUSY".
    bool isOverflowOrBusy() const;
    // A stop: the task was cancelled or aborted.
    bool isStop() const { return is<Aborted>() || is<Cancelled>(); }

    friend bool operator==(const AgentError&, const AgentError&) = default;

private:
    Case value_;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::UncertainToolCall> {
    std::size_t operator()(const DesktopAgent::UncertainToolCall& call) const noexcept;
};
