// What one library row shows of an item: its kind's symbol and its status badges.

#pragma once

#include "Korvane/Records/AssistantItem.h"

#include <string_view>
#include <vector>

namespace Korvane {

// One item of a library list with the flags the list worked out for it. A value: the list builds
// one per row whenever it rebuilds, and it keeps no state.
struct AssistantRow {
    // The platform's named colours a badge may take; secondary is the secondary label colour.
    enum class Colour { orange, secondary, purple, blue, green, teal };
    // One badge: its catalogue key (no parameters) and its colour.
    struct BadgeKey {
        std::string_view key;
        Colour colour;
        friend bool operator==(const BadgeKey&, const BadgeKey&) = default;
    };

    const AssistantItem& item;
    bool favorite = false;
    // Always true for roles.
    bool isMine = false;
    bool organization = false;
    // Listed among the drafts: a draft from the review list counts as in review even where its
    // record carries no status.
    bool draft = false;

    // The kind tile's symbol; a voice chatbot assistant has its own.
    std::string_view kindIcon() const;
    // The badges that apply, each tested on its own, in the row's order.
    std::vector<BadgeKey> badges() const;
};

} // namespace Korvane
