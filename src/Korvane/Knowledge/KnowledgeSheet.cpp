// The identity of the hub's sheets, by which showing one that is already up keeps it.

#include "Korvane/Knowledge/KnowledgeSheet.h"

#include <utility>

namespace Korvane {

// Builds sheet descriptions, each factory setting the kind and the fields that kind uses while the
// rest keep their defaults. The id is worked out from those fields on demand, so it changes when
// they do.
KnowledgeSheet KnowledgeSheet::ofNote(PersonalKnowledgeNote note)
{
    KnowledgeSheet sheet;
    sheet.kind = Kind::note;
    sheet.note = std::move(note);
    return sheet;
}

KnowledgeSheet KnowledgeSheet::markdown(std::string title, std::optional<KnowledgeEntry> entry, std::optional<PersonalKnowledgeNote> note)
{
    KnowledgeSheet sheet;
    sheet.kind = Kind::markdown;
    sheet.title = std::move(title);
    sheet.entry = std::move(entry);
    sheet.note = std::move(note);
    return sheet;
}

KnowledgeSheet KnowledgeSheet::video(std::string id, std::string title)
{
    KnowledgeSheet sheet;
    sheet.kind = Kind::video;
    sheet.videoID = std::move(id);
    sheet.title = std::move(title);
    return sheet;
}

KnowledgeSheet KnowledgeSheet::web(std::string url, std::string title)
{
    KnowledgeSheet sheet;
    sheet.kind = Kind::web;
    sheet.url = std::move(url);
    sheet.title = std::move(title);
    return sheet;
}

KnowledgeSheet KnowledgeSheet::course(KnowledgeEntry entry)
{
    KnowledgeSheet sheet;
    sheet.kind = Kind::course;
    // Copied before the entry is moved from; the other way round, the title would be read from an
    // emptied entry.
    sheet.title = entry.title;
    sheet.entry = std::move(entry);
    return sheet;
}

std::string KnowledgeSheet::id() const
{
    switch (kind) {
    // A note with id "42" gives "note:42"; without a note or an id it is "note:new", so all
    // unsaved notes count as one sheet.
    case Kind::note: return "note:" + (note && !note->id.empty() ? note->id : std::string("new"));
    case Kind::markdown:
        // The entry wins over the note, and the title serves only when both are absent.
        if (entry) return "md:" + entry->key;
        if (note) return "md:" + note->id;
        return "md:" + title;
    case Kind::video: return "video:" + videoID;
    case Kind::web: return "web:" + url;
    case Kind::course: return "course:" + (entry ? entry->key : std::string());
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

} // namespace Korvane
