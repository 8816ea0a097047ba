// The records and errors of the agent's local store.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Support/JSONCoding.h"
#include "DesktopAgent/Run/ThreadState.h"

#include "DesktopCore/DataProtection.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/SQLiteError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace DesktopAgent {

// One stored checkpoint of a thread.
struct CheckpointRecord {
    std::string id;
    std::optional<std::string> parentID;
    std::int64_t createdAt = 0;
    ThreadState state;

    friend bool operator==(const CheckpointRecord&, const CheckpointRecord&) = default;
};

// The stored form of a tool's output, kept so that a repeated call replays it instead of running.
struct StoredToolResult {
    DesktopCore::JSONValue content;
    bool isError = false;
    bool endsRun = false;

    // {"content", "isError", "endsRun"}, all required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<StoredToolResult, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const StoredToolResult&, const StoredToolResult&) = default;
};

// What to do with a tool call the model asks for, judged from its receipt.
struct ReceiptDecision {
    enum class Kind {
        replay,    // the same call completed: `result` stands in for running it
        fresh,     // no receipt
        retry,     // an unfinished receipt of a call that may safely run again (now deleted)
        uncertain, // neither run nor replay: the earlier outcome is unknown, or the call differs
    };
    Kind kind = Kind::fresh;
    std::optional<StoredToolResult> result;

    friend bool operator==(const ReceiptDecision&, const ReceiptDecision&) = default;
};

// The composer's unsent text and attachments of one chat.
struct StoredDraft {
    std::string text;
    // Opaque to the store; an object may carry inline file data under "dataURI".
    DesktopCore::JSONValue::Array attachments;
    std::optional<std::string> pendingChatId;
    std::int64_t updatedAt = 0;
    std::int64_t version = 1;

    // Only white space and line breaks (Unicode White_Space) in the text, and no attachments.
    bool isEmpty() const;

    // {"text", "attachments", "pendingChatId"?, "updatedAt", "version"}.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<StoredDraft, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const StoredDraft&, const StoredDraft&) = default;
};

// A named set of approved folders with standing instructions, owned by one account.
struct DesktopProject {
    std::string id;
    std::string name;
    // Primary folder first.
    std::vector<std::string> folders;
    std::string primaryFolder;
    std::string instructions;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    // Most recently linked first.
    std::vector<std::string> chatIds;

    // {"id", "name", "folders", "primaryFolder", "instructions", "createdAt", "updatedAt", "chatIds"}, all required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<DesktopProject, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const DesktopProject&, const DesktopProject&) = default;
};

// Refusals of the offline chat store: "invalid", "too large", "not_found".
struct LocalStoreError {
    std::string message;
    friend bool operator==(const LocalStoreError&, const LocalStoreError&) = default;
};

// Refusals of the draft store: "unavailable", "too large".
struct DraftError {
    std::string message;
    friend bool operator==(const DraftError&, const DraftError&) = default;
};

// Refusals of projects and approved folders; the message is the user-facing Dutch sentence.
struct ProjectError {
    std::string message;
    friend bool operator==(const ProjectError&, const ProjectError&) = default;
};

// Every failure of the local store: the database's, the data key's, a stored record that does not
// decode, or one of the store's own refusals.
struct RuntimeStoreError {
    using Case = std::variant<DesktopCore::SQLiteError, DesktopCore::DataProtectionError, CodingError,
                              DesktopCore::JSONError, AgentError, LocalStoreError, DraftError, ProjectError>;
    Case value;

    template <class T>
        requires std::is_constructible_v<Case, T&&>
    RuntimeStoreError(T&& error) : value(std::forward<T>(error))
    {
    }

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    // A record that could not be opened or decoded: the store treats its thread as unreadable.
    bool isUnreadableRecord() const { return is<DesktopCore::DataProtectionError>() || is<CodingError>() || is<DesktopCore::JSONError>(); }
    std::string description() const;
};

template <class T> using StoreResult = std::expected<T, RuntimeStoreError>;

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::DesktopProject> {
    std::size_t operator()(const DesktopAgent::DesktopProject& project) const noexcept;
};
