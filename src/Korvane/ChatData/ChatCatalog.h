// The chat records the workspace lists: chat summaries, the model catalogue and the closed-mode access policy.

#pragma once

#include "Korvane/FileRules/FileFailure.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/AppFolders.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Korvane {

// One chat as the projects feature lists it.
struct NativeChatSummary {
    std::string id;
    std::string title;
    std::optional<DesktopCore::Timestamp> created;
    bool pinned = false;
    bool archived = false;
    std::optional<DesktopCore::Timestamp> expires;
    std::optional<DesktopCore::Timestamp> modified;
    std::optional<std::string> projectID;
    bool canJoinProject = true;

    // The key of the text shown for a chat without a title, in the "Chat" string table.
    static constexpr std::string_view unnamedChatKey = "HISTORY.UNNAMED_CHAT";

    // A chat document of "chats"; values of another kind than expected count as absent.
    static NativeChatSummary fromDocument(std::string id, const DesktopCore::AnyValue& document,
                                          std::optional<std::string> projectID);

};

// A selectable chat model. Stored with exactly these three keys, all required.
struct ChatModelOption {
    std::string identifier;
    std::string label;
    std::vector<std::string> legacyIdentifiers;

    static std::optional<ChatModelOption> fromAny(const DesktopCore::AnyValue& value);
    DesktopCore::AnyValue anyValue() const;

    friend bool operator==(const ChatModelOption&, const ChatModelOption&) = default;
};

// The catalogue of chat models and, per provider, the models of its three quality levels.
struct ChatCatalog {
    struct Pair {
        std::string provider;
        std::optional<std::string> topQualityTextModel;
        std::optional<std::string> highQualityTextModel;
        std::optional<std::string> costEffectiveTextModel;

        static std::optional<Pair> fromAny(const DesktopCore::AnyValue& value);
        friend bool operator==(const Pair&, const Pair&) = default;
    };

    std::vector<ChatModelOption> models;
    std::vector<Pair> pairs;

    // Both lists are required; one element that does not decode fails the whole catalogue.
    static std::optional<ChatCatalog> fromAny(const DesktopCore::AnyValue& value);
    static std::optional<ChatCatalog> fromJSON(std::string_view json);

    // The application's catalogue "ChatCatalog.json" in the resources folder. A file that is
    // missing, unreadable or does not decode is an error naming it.
    static constexpr std::string_view resourceName = "ChatCatalog.json";
    static std::expected<ChatCatalog, DesktopCore::PathError> load(const std::filesystem::path& resources);

    friend bool operator==(const ChatCatalog&, const ChatCatalog&) = default;
};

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
