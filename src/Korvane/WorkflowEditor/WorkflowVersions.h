// The queries on a stored workflow record's versions, its status and the kept version history.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane::WorkflowVersions {

using Map = DesktopCore::AnyValue::Map;

// The queries on a stored workflow record; a malformed entry counts as missing.
std::optional<std::int64_t> activeVersion(const Map& record);
std::vector<Map> publishedVersions(const Map& record);
std::vector<Map> workflowVersions(const Map& record);
std::vector<std::int64_t> publishedVersionNumbers(const Map& record);
bool isActiveVersionPublished(const Map& record);
// The localisation key of the status line's label.
std::string_view statusKey(const Map& record);
bool isConvertedFromAssistant(const Map& record);

// A self-contained copy of the definition keys of `built`, numbered `version`.
Map versionEntry(const Map& built, std::int64_t version, DesktopCore::Timestamp at, const std::string& uid);
// The kept history: the current entries whose numbers are kept and differ from the new one, then
// the new entry, ascending by number.
DesktopCore::AnyValue::Array mergeVersions(const Map& record, const Map& entry, const std::set<std::int64_t>& keep);

// Adds the status fields of a draft save to `built` (the record about to be written) from the
// loaded `record`, and gives the backend status ("publish" once a published version is active,
// "review" before) with the draft's number. The version history is the writer's to merge.
std::pair<std::string, std::int64_t> addDraft(Map& built, const Map& record);
// Adds the status fields of a publication and gives its number: one above every published number
// and the active one. The backend status is "publish"; the version history is the writer's to merge.
std::int64_t addPublication(Map& built, const Map& record, DesktopCore::Timestamp at, const std::string& uid);

} // namespace Korvane::WorkflowVersions
