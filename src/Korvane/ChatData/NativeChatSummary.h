// One chat as the projects feature lists it, read from its chat document.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>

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

    // The title to show: the title as it is when it has any character (a space counts), else the
    // interface language's text for an unnamed chat.
    std::string displayTitle() const { return displayTitle(title); }
    // The same for a chat title held by another record (a project's copy, a shared chat).
    static std::string displayTitle(std::string_view title);
};

// The order of a cloud project's chats: newest first by "modified", else "created"; dated before
// undated; ties by id.
bool projectChatOrder(const NativeChatSummary& a, const NativeChatSummary& b);

} // namespace Korvane
