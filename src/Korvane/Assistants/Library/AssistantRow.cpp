// The kind symbol and status badges of one library row.

#include "Korvane/Assistants/Library/AssistantRow.h"

namespace Korvane {

// Maps an item and its row flags to a symbol name and a list of badges. Both methods only read the
// struct, so each call works the answer out afresh. Badge texts are catalogue keys, which the
// caller has to translate.
std::string_view AssistantRow::kindIcon() const
{
    switch (item.kind) {
    case AssistantItem::Kind::assistant: return item.isVoiceChatbot() ? "waveform" : "sparkles";
    case AssistantItem::Kind::role: return "person.crop.circle";
    case AssistantItem::Kind::lesson: return "graduationcap";
    case AssistantItem::Kind::workflow: return "point.3.connected.trianglepath.dotted";
    }
    return "sparkles";
}

std::vector<AssistantRow::BadgeKey> AssistantRow::badges() const
{
    using Kind = AssistantItem::Kind;
    std::vector<BadgeKey> out;
    // Being in review also suppresses the "created by me" badge below, so a user's own draft shows
    // just the draft one of the two.
    const bool review = draft || item.status() == "review";
    if (review) out.push_back({"ASSISTANTS.DRAFT", Colour::orange});
    if (item.kind == Kind::role) out.push_back({"ASSISTANTS.PERSONAL_ASSISTANT", Colour::secondary});
    if (item.isVoiceChatbot()) out.push_back({"ASSISTANTS.VOICE_CHATBOT", Colour::purple});
    if (item.kind == Kind::assistant && organization) out.push_back({"ASSISTANTS.SHARED_WITH_ORGANIZATION", Colour::blue});
    if (item.kind == Kind::assistant && isMine && !review) out.push_back({"ASSISTANTS.CREATED_BY_ME", Colour::secondary});
    if (item.kind == Kind::workflow) {
        // Any stored number counts as published, 0 included.
        const auto found = item.data.find("activeVersion");
        const bool published = found != item.data.end() && found->second.numberValue().has_value();
        // A workflow gets exactly one of these two badges.
        out.push_back(published ? BadgeKey{"SHARED.WORKFLOW.PUBLISHED_STATUS", Colour::green} : BadgeKey{"SHARED.WORKFLOW.DRAFT", Colour::orange});
    }
    // A worksheet lesson gets one badge, whose key depends on whether it is digital too; without a
    // worksheet there is none.
    if (item.kind == Kind::lesson && item.lessonForm().worksheet)
        out.push_back({item.lessonForm().digital ? "LESSONS.WORKSHEET.CHIP_BOTH" : "LESSONS.WORKSHEET.CHIP_ONLY", Colour::teal});
    return out;
}

} // namespace Korvane
