// Personal knowledge notes, their filters and tags, and the title order and text tests they use.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One personal note of a user, as the backend keeps it.
struct PersonalKnowledgeNote {
    // Limits a note must keep to be saved, counted in UTF-16 code units.
    static constexpr std::size_t maxTitleLength = 200;
    static constexpr std::size_t maxContentLength = 20'000;
    static constexpr std::size_t maxTags = 20;
    static constexpr std::size_t maxTagLength = 60;

    std::string id;
    std::string title;
    std::string content;
    std::vector<std::string> tags;
    std::string source;
    std::string createdAt;
    std::string updatedAt;

    // Title and content trimmed are non-empty and within their limits; tags as stored are 1-60
    // long, at most 20. The note itself is not changed.
    bool isValid() const;
    // A note as a cloud project answers it: "id", "title" and "content" must be texts; "source"
    // defaults to "manual".
    static std::optional<PersonalKnowledgeNote> fromProjectReply(const DesktopCore::AnyValue::Map& map);
    // The note a cloud project's "saveNote" sends: its title, content and tags.
    DesktopCore::AnyValue::Map projectPayload() const;

    friend bool operator==(const PersonalKnowledgeNote&, const PersonalKnowledgeNote&) = default;
};

// A note from a backend record: "id" and "title" must be texts; other fields fall back ("source":
// "manual").
std::optional<PersonalKnowledgeNote> decodePersonalNote(const DesktopCore::AnyValue& record);

// The tag filter that keeps only untagged notes: one U+0000 character.
inline const std::string untaggedNoteTag(1, '\0');

// Tag filter, then query filter (title, content or a tag, case-insensitively), then a stable sort:
// "title" ascending as file names sort, "created" newest first, anything else by "updatedAt".
std::vector<PersonalKnowledgeNote> filteredNotes(const std::vector<PersonalKnowledgeNote>& notes, std::string_view query,
                                                 std::string_view tag, std::string_view sortKey);

// The comma-separated pieces, trimmed, without empty ones and without later case-insensitive repeats.
std::vector<std::string> uniqueCommaSeparatedValues(std::string_view text);
// The first `count` user-perceived characters.
std::string stringFirstCharacters(std::size_t count, std::string_view text);
// The last `count` user-perceived characters; the whole text when it has no more.
std::string stringLastCharacters(std::size_t count, std::string_view text);
// An empty trimmed query matches; otherwise some text contains it, case ignored.
bool matchesSearchQuery(std::string_view query, const std::vector<std::string>& texts);
// Orders titles as a file browser does: case ignored, digit runs by value, current locale.
class TitleOrder {
public:
    TitleOrder();
    ~TitleOrder();
    TitleOrder(const TitleOrder&) = delete;
    TitleOrder& operator=(const TitleOrder&) = delete;
    bool operator()(std::string_view a, std::string_view b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

// The tags after the typed text was committed (at a comma or on saving): each piece trimmed of
// spaces and tabs and cut to 60 characters, once without regard to case, spelled as a known tag
// spells it, and none past the twentieth.
std::vector<std::string> committedNoteTags(const std::vector<std::string>& tags, std::string_view typed,
                                           const std::vector<std::string>& knownTags);

} // namespace Korvane
