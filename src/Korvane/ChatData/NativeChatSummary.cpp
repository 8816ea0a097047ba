// Reading a chat document into the summary the projects feature lists.

#include "Korvane/ChatData/NativeChatSummary.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Turns a chat document into a summary and orders summaries for a list. Each value is read on its
// own, so a missing or mistyped one becomes an empty optional, an empty title or false without
// rejecting the document. The created and modified dates sit in the nested "_fl_meta_" map and the
// expiry at the top level, so the date helper takes a pointer and accepts null when that map is
// absent.
std::optional<DesktopCore::Timestamp> timestampField(const AnyValue* map, std::string_view key)
{
    const AnyValue* value = map ? (*map)[key] : nullptr;
    return value ? value->timestampValue() : std::nullopt;
}

} // namespace

NativeChatSummary NativeChatSummary::fromDocument(std::string id, const AnyValue& document,
                                                  std::optional<std::string> projectID)
{
    NativeChatSummary summary;
    summary.id = std::move(id);
    summary.title = textOr(document, "titel", "");
    const AnyValue* meta = document["_fl_meta_"];
    summary.created = timestampField(meta, "createdDate");
    summary.modified = timestampField(meta, "lastModifiedDate");
    summary.expires = timestampField(&document, "vervaltOp");
    summary.pinned = boolField(document, "pinned").value_or(false);
    summary.archived = boolField(document, "archived").value_or(false);
    summary.projectID = std::move(projectID);
    return summary;
}

std::string NativeChatSummary::displayTitle(std::string_view title)
{
    return title.empty() ? chatText(unnamedChatKey) : std::string(title);
}

bool projectChatOrder(const NativeChatSummary& a, const NativeChatSummary& b)
{
    const auto date = [](const NativeChatSummary& chat) { return chat.modified ? chat.modified : chat.created; };
    const auto first = date(a);
    const auto second = date(b);
    // Equal dates fall through both tests to the id, so two different chats never tie.
    if (first && second && *first != *second) return *first > *second;
    // Reached with one date missing, this puts the dated chat first; with both missing the id
    // decides.
    if (first.has_value() != second.has_value()) return first.has_value();
    return a.id < b.id;
}

} // namespace Korvane
