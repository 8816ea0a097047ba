// // The catalogue of chat models and, per provider, the models of its three quality levels.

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

} // namespace Korvane
