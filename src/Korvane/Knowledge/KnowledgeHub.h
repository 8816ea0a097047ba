// The knowledge hub's entries, readers, sections and views.

#pragma once

#include "Korvane/Records/KnowledgeRecords.h"

#include "DesktopCore/AnyValue.h"

#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// Stored and compared by raw value: "platform", "personal", "school", "board".
enum class KnowledgeSection { platform, personal, school, board };

std::string_view rawValue(KnowledgeSection section);
// The section with this raw value; none for any other text.
std::optional<KnowledgeSection> knowledgeSection(std::string_view raw);

// The stored raw values are what the remembered view keeps.
enum class KnowledgeView {
    overview, notes, tasks, projects, latest, videos, courses, news,
    boardDocuments, boardAssistants, boardTemplates, boardLinks,
    schoolDocuments, schoolDepartments, schoolAssistants, schoolTemplates, schoolLinks,
};

std::string_view rawValue(KnowledgeView view);
std::optional<KnowledgeView> knowledgeView(std::string_view raw);
std::string_view systemImage(KnowledgeView view);
// The section's views in their fixed order.
std::span<const KnowledgeView> viewsOf(KnowledgeSection section);
// "KENNISBANK.VIEWS." and the raw value without "bestuur-"/"school-", in upper case.
std::string viewTitleKey(KnowledgeView view);

// One published item of the content system, opened by the viewers.
struct NativeContentItem {
    enum class Kind { news, video, knowledge };
    std::string sourceID;
    // "default": the platform's shared database; else an organisation's own, named by its tenant key.
    std::string database;
    Kind kind = Kind::knowledge;
    DesktopCore::AnyValue::Map data;
    std::string language;

    // "<database>:<kind>:<sourceID>": the same document in two databases or under two kinds is
    // two items.
    std::string id() const;
    // The field in the item's language, falling back as the content system does.
    std::string localizedText(std::string_view field) const;
    // "youtubeId" when it looks like a video id ("^[A-Za-z0-9_-]{6,30}$").
    std::optional<std::string> youtubeID() const;
    // The first reference of "beeld" (news) or "afbeelding".
    std::optional<std::string> imagePath() const;
    // "categorie", empty when missing or not a text.
    std::string category() const;
    // "tags" when a list of texts only; empty otherwise.
    std::vector<std::string> tags() const;
    // A knowledge record of the shared database that previews an e-learning course.
    bool isCoursePreview() const;
    // No equality of its own: lists and selections tell records apart by `id()`.
};

std::string_view rawValue(NativeContentItem::Kind kind);
// The kind with this raw value; none for any other text.
std::optional<NativeContentItem::Kind> contentKind(std::string_view raw);

// The member of a record, without copying the record; none when missing.
const DesktopCore::AnyValue* member(const DesktopCore::AnyValue::Map& record, std::string_view key);
// The member when it is a text.
const std::string* textMember(const DesktopCore::AnyValue::Map& record, std::string_view key);

// The ids of a stored media list: document references, else maps with a text "id".
std::vector<std::string> mediaIdentifiers(const DesktopCore::AnyValue* value);

struct KnowledgeEntry {
    enum class Kind { documentation, news, knowledge, assistant, template_ };
    // An order that sorts after every given one.
    static constexpr double unordered = 9223372036854775808.0;

    std::string key;
    Kind kind = Kind::documentation;
    KnowledgeSection section = KnowledgeSection::platform;
    KnowledgeView view = KnowledgeView::videos;
    std::string title;
    std::string description;
    std::string systemImage;
    double order = unordered;
    std::string searchText;
    bool preview = false;
    std::vector<std::string> departments;
    DesktopCore::AnyValue::Map data;
    std::optional<NativeContentItem> content;

    std::optional<std::string> linkType() const;
    // The first "afbeelding" reference, else the content item's image.
    std::optional<std::string> imageReference() const;
    // "afbeelding", else "afbeeldingUrl", when an address whose scheme is written exactly "https".
    std::optional<std::string> imageURL() const;
    // "createdDate" of the record's meta map "_fl_meta_" as AssistantItem::dates reads a stored date.
    std::optional<std::chrono::system_clock::time_point> createdDate() const;

};

// Who reads the hub: decides which published records an entry is made for.
struct KnowledgeReader {
    std::vector<std::string> roles;
    std::optional<std::string> schoolID;
    std::string tenant;
    std::string language = "nl";
    bool anonymous = false;

    bool hasRole(std::string_view role) const;
    bool isAdmin() const;
    bool isBoardAdmin() const;
    bool isPupilLevel() const;
    // The Boolean flags "admin", "medewerker", "leerling"; none set reaches nobody.
    bool isVisibleToRole(const DesktopCore::AnyValue& record) const;
    bool isVisibleToSchool(const DesktopCore::AnyValue& record) const;
    // The two letters of the interface language.
    std::string languagePrefix() const;
};

// The subscription's switch for one course module, narrowed to schools.
bool isELearningModuleEnabled(std::string_view moduleID, const DesktopCore::AnyValue& subscription,
                              const std::optional<std::string>& schoolID);

// Entry builders: none when the reader may not see the record or it cannot be read.
KnowledgeEntry documentationEntry(const std::string& id, const DesktopCore::AnyValue::Map& data, std::string database,
                                  KnowledgeSection section, KnowledgeView view, std::string_view prefix,
                                  const KnowledgeReader& reader);
std::optional<KnowledgeEntry> platformEntry(const std::string& id, const DesktopCore::AnyValue::Map& data,
                                            const DesktopCore::AnyValue& subscription, const KnowledgeReader& reader);
std::optional<KnowledgeEntry> newsEntry(const std::string& id, const DesktopCore::AnyValue::Map& data,
                                        const KnowledgeReader& reader);
std::optional<KnowledgeEntry> linkEntry(const std::string& id, const DesktopCore::AnyValue::Map& data,
                                        const KnowledgeReader& reader);
std::optional<KnowledgeEntry> centralKnowledgeEntry(const DesktopCore::AnyValue& record);
std::optional<KnowledgeEntry> assistantEntry(const DesktopCore::AnyValue& record, bool canSeeSchool,
                                             const std::optional<std::string>& schoolID);
std::optional<KnowledgeEntry> templateEntry(const DesktopCore::AnyValue& record, std::string_view audience,
                                            KnowledgeSection section, KnowledgeView view);
std::vector<KnowledgeEntry> templateEntries(std::string_view audience, std::string_view listKey, KnowledgeSection section,
                                            KnowledgeView view, const DesktopCore::AnyValue& reply);

// What the hub holds, and the views computed from it on each call.
struct KnowledgeHubState {
    std::vector<KnowledgeEntry> entries;
    std::vector<PersonalKnowledgeNote> notes;
    std::vector<std::string> departments;
    std::set<std::string> pins;
    std::optional<KnowledgeEntry> latestVideo;
    bool loaded = false;
    std::string tenant;
    bool anonymous = false;

    // Platform and personal in the public tenant "default"; every section elsewhere.
    std::vector<KnowledgeSection> sections() const;
    // The section's views, less "latest" once loaded without a latest video, departments without
    // departments, and projects for an anonymous sign-in.
    std::vector<KnowledgeView> availableViews(KnowledgeSection section) const;
    std::vector<KnowledgeEntry> entriesOf(KnowledgeView view) const;
    std::vector<std::pair<std::string, std::vector<KnowledgeEntry>>> departmentGroups() const;
    std::size_t count(KnowledgeView view) const;
    // Entries whose search text or title holds the trimmed text, by section then order; they point
    // into `entries` and hold until it changes. A pass over every entry on each call.
    std::vector<const KnowledgeEntry*> search(std::string_view text) const;
    // Replaces the entries with a load's; nothing is derived from them ahead of a call.
    void setEntries(std::vector<KnowledgeEntry> loaded) { entries = std::move(loaded); }
    std::vector<PersonalKnowledgeNote> searchNotes(std::string_view text) const;
};

// The "videos" entry of link type "video" with the smallest order, the first of equals.
std::optional<KnowledgeEntry> latestVideoOf(const std::vector<KnowledgeEntry>& entries);
// The pinned keys of an account: "kennisbankFavorieten" whole, "favorietAssistentIds" prefixed.
std::set<std::string> pinsOfAccount(const DesktopCore::AnyValue::Map& account);

} // namespace Korvane

// Sections and views hash by their raw value, as they compare.
template <> struct std::hash<Korvane::KnowledgeSection> {
    std::size_t operator()(Korvane::KnowledgeSection section) const noexcept
    {
        return std::hash<std::string_view>{}(Korvane::rawValue(section));
    }
};

template <> struct std::hash<Korvane::KnowledgeView> {
    std::size_t operator()(Korvane::KnowledgeView view) const noexcept
    {
        return std::hash<std::string_view>{}(Korvane::rawValue(view));
    }
};

// Kinds hash by their raw value, as they compare.
template <>
struct std::hash<Korvane::NativeContentItem::Kind> {
    std::size_t operator()(Korvane::NativeContentItem::Kind kind) const noexcept
    {
        return std::hash<std::string_view>{}(Korvane::rawValue(kind));
    }
};
