// The texts the knowledge hub's rows show for a note and an entry beside their titles.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Records/KnowledgeRecords.h"

#include <QString>

#include <string>

namespace Korvane {

// A note's text as its row previews it: without Markdown marks, on one line, at most 180 characters
// and an ellipsis.
QString notePreviewText(const QString& content);
// An entry row's second line: the preview badge, the caller's context label and the description,
// those present, joined by " · ".
QString entrySecondaryText(const KnowledgeEntry& entry, const QString& context, const QString& badge);
// A note row's meta line: the change date (abbreviated, in `language`) and the tags, joined by " · ".
QString noteMetaLine(const PersonalKnowledgeNote& note, const std::string& language);

} // namespace Korvane
