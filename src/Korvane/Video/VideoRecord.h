// The checks of video content records, their editable fields and categories, and the accepted video platform hosts.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Korvane {

// Checks of content records before the administration console saves or uses them. They answer
// yes or no; the calling screen decides what to say.

// The editable fields of a video record; built once, on first use.
const std::set<std::string_view>& videoRecordKeys();
// The five categories with their "Admin" label keys, in the order the editor offers them.
extern const std::array<std::pair<std::string_view, std::string_view>, 5> videoCategoryLabels;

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

// The video platform's hosts; settings, with the public platform's as defaults.
struct VideoPlatformHosts {
    std::string shortLinkHost = "youtu.be";
    std::string mainHost = "youtube.com";
};

// The eleven-character video identifier of a short, watch, embed, shorts or live link.
std::optional<std::string> youTubeVideoID(std::string_view link, const VideoPlatformHosts& hosts = {});

} // namespace Korvane
