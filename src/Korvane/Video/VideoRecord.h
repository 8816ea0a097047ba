// What a video content record may hold and the checks it passes before the console saves or uses it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <array>
#include <map>
#include <set>
#include <string_view>

namespace Korvane {

// Checks of content records before the administration console saves or uses them. They answer
// yes or no; the calling screen decides what to say.

// The editable fields of a video record; built once, on first use.
const std::set<std::string_view>& videoRecordKeys();
// The five categories with their "Admin" label keys, in the order the editor offers them.
extern const std::array<std::pair<std::string_view, std::string_view>, 5> videoCategoryLabelKeys;

// `checkProcessingForm` asks for the "verwerking" survey to be checked too (new records, and
// whenever the edited form differs from the stored one).
bool isValidVideoRecord(const DesktopCore::AnyValue::Map& record, bool checkProcessingForm);

// Every text value of the map is at most 100,000 UTF-8 bytes; other values are not looked at.
bool textValuesWithinLimit(const DesktopCore::AnyValue::Map& map);

// The media file lies in a folder the tenant may use: its own "tenantDocs/<tenant>/", the
// shared media folder or the public folder. A record without a folder lies in the media folder.
bool isAllowedMediaFile(const DesktopCore::AnyValue::Map& record, std::string_view tenant);

// An absolute folder path on the file server without "." or ".." pieces, backslashes or
// control characters, of at most 1000 characters.
bool isSafeAbsolutePath(std::string_view path);

} // namespace Korvane
