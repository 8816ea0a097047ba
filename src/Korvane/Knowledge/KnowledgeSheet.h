// The hub's sheets: which one is shown, with what, and the identity that tells two of them apart.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Records/KnowledgeRecords.h"

#include <optional>
#include <string>

namespace Korvane {

struct KnowledgeSheet {
    enum class Kind { note, markdown, video, web, course };

    Kind kind = Kind::note;
    // note: the note edited (an empty id for a new one); markdown: the note read, if any.
    std::optional<PersonalKnowledgeNote> note;
    // markdown: the entry read, if any; course: the course.
    std::optional<KnowledgeEntry> entry;
    std::string title;
    std::string videoID;
    // web: the address in its absolute form.
    std::string url;

    static KnowledgeSheet ofNote(PersonalKnowledgeNote note);
    static KnowledgeSheet markdown(std::string title, std::optional<KnowledgeEntry> entry, std::optional<PersonalKnowledgeNote> note);
    static KnowledgeSheet video(std::string id, std::string title);
    static KnowledgeSheet web(std::string url, std::string title);
    static KnowledgeSheet course(KnowledgeEntry entry);

    // "note:" and the note's id or "new"; "md:" and the entry's key, else the note's id, else the
    // title; "video:" and the video id; "web:" and the address (not the title); "course:" and the key.
    std::string id() const;
};

} // namespace Korvane
