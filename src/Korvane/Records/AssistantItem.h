// One record of the library (assistant, role, lesson or workflow) and the readers of its fields.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class NameOrder;
struct AssistantItem;

// Items as a filter keeps them: pointers into the model's lists, valid until its next change, so
// a keystroke copies no record.
using AssistantItemRefs = std::vector<const AssistantItem*>;

// One record of the library (assistant, personal role, lesson or workflow) with its fields exactly
// as read. Nothing is copied into typed fields: the readers below fix each key, its accepted types
// and its default, and never fail.
struct AssistantItem {
    enum class Kind { assistant, role, lesson, workflow };
    using Map = DesktopCore::AnyValue::Map;

    Kind kind = Kind::assistant;
    std::string recordID;
    Map data;

    static std::string_view rawValue(Kind kind);

    // The tag of lists and selections: kind ":" recordID, so two kinds may share a record id.
    std::string id() const;
    static std::string tag(Kind kind, std::string_view recordID);

    // "naam" when a non-empty text, else the record id.
    std::string name() const;
    // "_fl_meta_" lastModifiedDate, else createdDate, as dates() reads them.
    std::optional<DesktopCore::Timestamp> modifiedDate() const;
    // A timestamp; a text in ISO 8601 with or without a fraction; anything else none.
    static std::optional<DesktopCore::Timestamp> dates(const DesktopCore::AnyValue* value);
    // Name, "beschrijving", "eerstePrompt", "systeemPrompt", "vakNaam", joined by single spaces.
    std::string searchText() const;
    struct LessonForm {
        bool digital = true;
        bool worksheet = false;
        friend bool operator==(const LessonForm&, const LessonForm&) = default;
    };
    // A lesson is always digital, worksheet or both.
    LessonForm lessonForm() const;
    Map toolSettings() const;
    // The "toolSettings" keys set to "auto" or "enabled", in code-point order.
    std::vector<std::string> enabledToolIDs() const;
    // The texts of a list field ("bestandsNamen", "afbeeldingNamen") in their stored order.
    std::vector<std::string> texts(std::string_view key) const;
    // A file as the pane names it: its entry in "attachmentDisplayNames", else displayFileName.
    std::string attachmentDisplayName(const std::string& stored) const;
    bool isN8nWorkflow() const;
    std::optional<std::int64_t> activeVersion() const;
    // The "workflowVersions" entry whose "version" is the active version.
    std::optional<Map> activeWorkflowVersion() const;
    // The id "school" references, else a non-empty "ownerSchoolId".
    std::optional<std::string> ownerSchoolID() const;
    std::vector<DesktopCore::DocumentReference> sharedGroups() const;
    // "_fl_meta_" createdBy; empty when absent.
    std::string meta() const;
    // "ownership" when non-empty, else "personal".
    std::string ownership() const;
    // "_fl_meta_" status as stored, "publish" when absent.
    std::string status() const;
    // Nodes of the last "workflowVersions" entry, else the record's own "nodes".
    int workflowStepCount() const;
    bool isVoiceChatbot() const;

    // A role always; otherwise a personal record whose creator is `uid`.
    static bool isMine(Kind kind, const Map& data, std::string_view uid);
    // Owned by a school or board, or shared board-wide with the viewer's audience.
    static bool isOrganizationWide(const Map& data, bool studentOnly);
    // The same test under the name the sharing and row code use.
    static bool isOrganization(const Map& data, bool studentOnly) { return isOrganizationWide(data, studentOnly); }

    // Favourites first, then the first position in `order` (unlisted last), then the name; stable.
    // Favourites and the order hold record ids.
    static AssistantItemRefs sortedByFavoritesOrderName(AssistantItemRefs items, const std::set<std::string>& favorites,
                                                        const std::vector<std::string>& order, NameOrder& names);
    static std::vector<AssistantItem> sortedByFavoritesOrderName(std::vector<AssistantItem> items,
                                                                 const std::set<std::string>& favorites,
                                                                 const std::vector<std::string>& order, NameOrder& names);
    // The first position in `order`, then the newest change first (no date: oldest); stable.
    static AssistantItemRefs sortedByOrderRecency(AssistantItemRefs items, const std::vector<std::string>& order);
};

// A stored file name as shown: without the generated identifier and separator that may lead it.
std::string displayFileName(std::string_view stored);

// The web application's workflow editor for a record: the origin, "/auth/assistenten/workflow/"
// and the record id as one percent-encoded path segment; none without an origin or an id.
std::optional<std::string> workflowEditorAddress(std::string_view webOrigin, std::string_view recordID);

} // namespace Korvane
