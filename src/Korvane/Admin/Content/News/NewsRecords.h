// The stored news item and the payload the editor and the console hand around.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include "DesktopCore/AnyValue.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The stored news item of "nieuws" (platform-wide database) and the payload the editor and the
// admin model hand around. Pure; any thread.
namespace Korvane::Admin {

struct NewsTextField {
    std::string_view key;
    std::string_view labelSuffix; // after "ADMIN.NIEUWS.DIALOG."
    bool multiLine = false;
};

extern const std::array<NewsTextField, 9> newsTextFields;
extern const std::array<std::string_view, 8> newsTranslatableFields;
extern const std::array<std::string_view, 20> newsTranslationLanguages;
extern const std::array<std::string_view, 4> newsCategories;
extern const std::array<std::string_view, 4> newsLinkTypes;
const std::set<std::string, std::less<>>& newsPayloadKeys();

// The largest text a news field holds, in UTF-8 bytes.
inline constexpr std::size_t newsTextLimit = 100'000;
inline constexpr std::int64_t newsOrderLimit = 9'000'000'000'000'000;

// Published, draft or in review, in the locale "default" of production's "nieuws" schema.
bool isLiveNewsRecord(const Record& data);
// The editor's payload is complete and within its limits (see the checks in the source).
bool isValidNewsPayload(const Record& payload);
// "5 mrt 2025" (month abbreviations, any case), an ISO 8601 date-time or "yyyy-MM-dd"; a stored
// timestamp answers itself. Dates are local midnight; an impossible day answers none.
std::optional<DesktopCore::Timestamp> newsDateFromValue(const DesktopCore::AnyValue* value);
// The local day of the moment as "5 mrt 2025".
std::string newsDateText(DesktopCore::Timestamp moment);
// A public picture of the media library that a news item may show.
bool isPublicImageRecord(const Record& data);
// The "Admin" key of the mailing state in "emails".
std::string_view newsSendStateLabel(const DesktopCore::AnyValue* emails);
// A mailing is in progress: "emails" is "testen" or "verzenden".
bool isNewsSending(const Record& data);
bool isPublishedNews(const Record& data);

// The payload an editor starts from: empty `stored` for a new item (dated `now`). None when an
// existing item's date cannot be read.
std::optional<Record> newsPayloadFromDocument(const Record& stored, DesktopCore::Timestamp now);
// The stored translations when they are a map of maps of texts, else empty.
Record newsTranslationsOf(const Record& stored);

} // namespace Korvane::Admin
