// A document template record's checks (proposed fields, audience) and its list operations by id.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string_view>

// A document template record as the editor and AI authoring change it: a proposal applied only
// when it reorders and retitles fields without adding, dropping, renaming or retyping one, and
// the list operations by id. Pure; any thread.
namespace Korvane::Admin {

inline constexpr std::size_t maximumTemplateRecordBytes = 900'000;

// Same length as the current list, each field a current one (by name, once), titles of 1 to 200
// characters, known types (an "array" or "image" field keeps its type, no other becomes one), a
// dropdown with 1 to 100 choices; arrays checked inside, refused below five levels.
bool isValidProposedFields(const DesktopCore::AnyValue::Array& proposed, const DesktopCore::AnyValue::Array& current, int depth);
// None passes; "school" always; "people" (paths of staff or pupils) and "departments" (names) with
// 1 to 1,000 distinct entries of at most 256 characters, and only for a school's template.
bool isValidTemplateAudience(const DesktopCore::AnyValue* audience, bool schoolScope);
// The current record revised by the proposal's name, description, switch, kind, audience, fields
// and form; none when a check fails or the revision's JSON exceeds 900,000 bytes.
std::optional<DesktopCore::AnyValue> applyTemplateProposal(const DesktopCore::AnyValue& current, const DesktopCore::AnyValue& proposal,
                                                           bool schoolScope, DesktopCore::Timestamp now);

// Every template with the revision's id replaced (two missing ids count as equal), order kept.
DesktopCore::AnyValue::Array replacingTemplate(const DesktopCore::AnyValue::Array& templates, const DesktopCore::AnyValue& revised);
// Without the templates whose text id is `id`; those without a text id stay.
DesktopCore::AnyValue::Array removingTemplate(const DesktopCore::AnyValue::Array& templates, std::string_view id);

} // namespace Korvane::Admin
