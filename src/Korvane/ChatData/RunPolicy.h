// The records of a run's start: the organisation's run policy and where the chat's agent memory continues.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The organisation's answer on whether a run may take place, and the request for it.
struct RunPolicy {
    DesktopCore::AnyValue::Map data;
    // Present only when the reply carried it as a Boolean.
    std::optional<bool> offlineModeAllowed;

    // "nl", "en", "de" and "fr" pass; any other language is asked for in Dutch.
    static std::string requestLanguage(std::string_view interfaceLanguage);

    // The refusal text (the reply's "message", else `accessDenied`) unless "success" is true.
    static std::expected<RunPolicy, std::string> fromReply(const DesktopCore::AnyValue& reply,
                                                           std::string_view accessDenied);

    // Identifiers that become document paths: "^[A-Za-z0-9_-]{1,128}$".
    static bool isDocumentID(std::string_view identifier);
};

// Where the next turn of a chat continues from, as the chat record keeps it.
struct AgentMemory {
    std::string threadId;
    std::string activeCheckpointId;
    std::string activeChatberichtId;

    static constexpr std::string_view memoryMode = "sqlite-deep-agent";

    DesktopCore::AnyValue::Map fields() const;
    // The record's "deepAgentMemory", accepted only when its thread belongs to the chat: the ids
    // come from the cloud and select local rows. `ownsThread` answers for this chat's scope.
    static std::optional<AgentMemory> accepted(const DesktopCore::AnyValue* stored,
                                               const std::function<bool(const std::string&)>& ownsThread);
};

} // namespace Korvane
