// The news item's fields, checks and payload.

#include "Korvane/Admin/Content/News/NewsRecords.h"

#include "Korvane/Admin/Records/AdminRecords.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <ranges>

namespace Korvane::Admin {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;

// This table drives three places at once: newsPayloadKeys takes its keys, isValidNewsPayload
// measures each listed text, and newsPayloadFromDocument copies each one. An entry added here is
// therefore accepted, measured and read without further edits, but becomes translatable only when
// newsTranslatableFields lists it too.
const std::array<NewsTextField, 9> newsTextFields = {{
    {"titel", "TITLE_LABEL", false},
    {"subtitel", "SUBTITLE", false},
    {"korteBeschrijving", "SHORT_DESCRIPTION", true},
    {"beschrijving", "DESCRIPTION", true},
    {"afsluiting", "CLOSING", true},
    {"linkedinTekst", "LINKEDIN_TEXT", true},
    {"websiteTekst", "WEBSITE_TEXT", true},
    {"titelButton", "BUTTON_TITLE", false},
    {"link", "LINK", false},
}};
// Eight of the nine text fields: "link" is left out, so a translations map holding a "link" text
// fails the checked form of isTextMapOfTextMaps.
const std::array<std::string_view, 8> newsTranslatableFields = {
    "titel", "subtitel", "korteBeschrijving", "beschrijving", "afsluiting", "titelButton", "linkedinTekst", "websiteTekst"};
const std::array<std::string_view, 20> newsTranslationLanguages = {
    "nl", "en", "de", "fr", "es", "it", "pt", "pl", "ro", "tr", "uk", "ru", "ar", "zh", "hi", "ja", "sv", "da", "no", "fa"};
// Matched exactly, case included: "nieuws" is refused where "Nieuws" passes.
// newsPayloadFromDocument falls back to "Nieuws", so that entry has to stay for new items to
// validate.
const std::array<std::string_view, 4> newsCategories = {"Nieuws", "Update", "Presentatie", "Nieuwsbrief"};
// Every type but "none" adds a demand of its own in isValidNewsPayload; a type added here without
// a branch there would pass with any link.
const std::array<std::string_view, 4> newsLinkTypes = {"none", "external", "video", "sidebar"};

namespace {

// Position gives the month: index 4, "mei", is month 5. The entries must stay lower case, because
// newsDateFromValue lowers its input before searching, and newsDateText writes them back in the
// same form.
constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                                     "jul", "aug", "sep", "okt", "nov", "dec"};

bool contains(auto&& table, std::string_view value) { return std::ranges::find(table, value) != std::ranges::end(table); }

// Folds a missing text and an empty one into the same empty view. Where that difference matters,
// callers ask recordTextAt as well. The view points into `data`, so it must not outlive the
// record.
std::string_view textOr(const Record& data, std::string_view key)
{
    const auto* text = recordTextAt(data, key);
    return text ? std::string_view(*text) : std::string_view();
}

// White space in the Unicode sense: a title of no-break spaces is as empty as one of plain spaces.
bool blank(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().isEmpty();
}

// Digits only, so "-3", "+3" and "3a" give none, as does an empty piece. A run of digits too large
// for an int, such as "99999999999", makes from_chars report an error and also gives none instead
// of a wrapped number.
std::optional<int> wholeNumber(std::string_view piece)
{
    int number = 0;
    if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return number;
}

// A day without a time is pinned to 00:00 in this computer's zone. newsDateText reads in the local
// zone as well, so the same day comes back as long as the zone is unchanged.
Timestamp localMidnight(QDate day)
{
    const QDateTime moment(day, QTime(0, 0), Qt::LocalTime);
    return Timestamp{moment.toSecsSinceEpoch(), 0};
}

// Unchecked, this tests only the shape, language to field to text, which is enough to read a
// stored item. Checked, it also demands known languages, translatable fields and texts within
// newsTextLimit, counted in UTF-8 bytes, not characters. An empty map passes both ways.
bool isTextMapOfTextMaps(const AnyValue& value, bool checked)
{
    const auto* languages = value.mapValue();
    if (!languages) return false;
    for (const auto& [language, fields] : *languages) {
        if (checked && !contains(newsTranslationLanguages, language)) return false;
        const auto* map = fields.mapValue();
        if (!map) return false;
        for (const auto& [field, text] : *map) {
            if (checked && !contains(newsTranslatableFields, field)) return false;
            if (!text.stringValue() || (checked && text.stringValue()->size() > newsTextLimit)) return false;
        }
    }
    return true;
}

const Record* metaOf(const Record& data)
{
    const auto found = data.find("_fl_meta_");
    return found == data.end() ? nullptr : found->second.mapValue();
}

} // namespace

// Nine text keys plus the twelve named here. The set is built once, on first use, and its
// transparent comparison allows lookup by string view without building a string.
const std::set<std::string, std::less<>>& newsPayloadKeys()
{
    static const auto keys = [] {
        std::set<std::string, std::less<>> made;
        for (const auto& field : newsTextFields) made.emplace(field.key);
        for (const auto* key : {"order", "datum", "categorie", "tags", "medewerker", "leerling", "admin", "beeld",
                                "linkType", "videoReference", "translations", "_nativeStatus"})
            made.emplace(key);
        return made;
    }();
    return keys;
}

// Requires all four meta values: locale, env, schema and one of three statuses. A record without
// "_fl_meta_", or with a status such as "archived", is not live.
bool isLiveNewsRecord(const Record& data)
{
    const auto* meta = metaOf(data);
    if (!meta) return false;
    if (textOr(*meta, "locale") != "default" || !recordTextAt(*meta, "locale")) return false;
    if (textOr(*meta, "env") != "production" || textOr(*meta, "schema") != "nieuws") return false;
    const auto status = textOr(*meta, "status");
    return status == "publish" || status == "draft" || status == "review";
}

bool isPublishedNews(const Record& data)
{
    const auto* meta = metaOf(data);
    return meta && textOr(*meta, "status") == "publish";
}

// Covers just the two states in which a mailing is requested. The finished states "verzonden" and
// "test_verzonden" and the state "error" do not count as sending.
bool isNewsSending(const Record& data)
{
    const auto emails = textOr(data, "emails");
    return emails == "testen" || emails == "verzenden";
}

// Answers yes or no without naming the field at fault. Keys outside the rules are not looked at,
// and "translations" may be absent, since newsPayloadFromDocument does not set it.
bool isValidNewsPayload(const Record& payload)
{
    for (const auto* key : {"titel", "korteBeschrijving", "beschrijving"}) {
        const auto* text = recordTextAt(payload, key);
        if (!text || blank(*text)) return false;
    }
    if (!contains(newsCategories, textOr(payload, "categorie")) || !recordTextAt(payload, "categorie")) return false;
    const auto order = payload.find("order");
    if (order == payload.end() || !order->second.intValue()) return false;
    // Both ends of the range are allowed. The integer test comes first, so an order stored as a
    // text is refused before its value is read.
    if (const auto value = *order->second.intValue(); value < -newsOrderLimit || value > newsOrderLimit) return false;
    const auto date = payload.find("datum");
    if (date == payload.end() || !date->second.timestampValue()) return false;
    if (textOr(payload, "beeld").empty()) return false;
    const auto* linkType = recordTextAt(payload, "linkType");
    if (!linkType || !contains(newsLinkTypes, *linkType)) return false;
    const auto status = textOr(payload, "_nativeStatus");
    if (status != "publish" && status != "draft") return false;

    // The link is judged by its type. With "none" or "video" its content is not examined, so a
    // text left over from an earlier choice does not block a save.
    const auto link = textOr(payload, "link");
    if (*linkType == "external") {
        const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())), QUrl::StrictMode);
        const auto scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) return false;
    } else if (*linkType == "sidebar") {
        // A sidebar link is a path inside the application, such as "/nieuws". One starting with
        // "//" would be read by a browser as another host, so it is refused despite its leading
        // slash.
        if (!link.starts_with('/') || link.starts_with("//")) return false;
    } else if (*linkType == "video") {
        if (textOr(payload, "videoReference").empty()) return false;
    }
    if (const auto translations = payload.find("translations");
        translations != payload.end() && !isTextMapOfTextMaps(translations->second, true))
        return false;
    return std::ranges::all_of(newsTextFields, [&](const NewsTextField& field) { return textOr(payload, field.key).size() <= newsTextLimit; });
}

// Tries the forms in turn: a timestamp as it stands, "3 mei 2025", a date-time with its zone, then
// "2025-05-03". Anything else, null included, gives none, so the caller decides what a missing
// date means.
std::optional<Timestamp> newsDateFromValue(const AnyValue* value)
{
    if (!value || value->isNull()) return std::nullopt;
    if (const auto moment = value->timestampValue()) return moment;
    const auto* text = value->stringValue();
    if (!text) return std::nullopt;

    std::string lowered = *text;
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string_view> pieces;
    // Empty pieces are dropped, so "3  Mei 2025" with two spaces still yields three pieces: day 3,
    // index 4 plus one for month 5, and year 2025.
    for (const auto piece : std::views::split(std::string_view(lowered), ' '))
        if (!piece.empty()) pieces.emplace_back(piece.begin(), piece.end());
    if (pieces.size() == 3) {
        const auto day = wholeNumber(pieces[0]);
        const auto month = std::ranges::find(months, pieces[1]);
        const auto year = wholeNumber(pieces[2]);
        // Values out of range fall through to the later forms, none of which they match, so "45
        // mei 2025" ends as none.
        if (day && *day >= 1 && *day <= 31 && month != months.end() && year && *year >= 1900 && *year <= 9999) {
            const int monthNumber = static_cast<int>(month - months.begin()) + 1;
            const QDate date(*year, monthNumber, *day);
            // An impossible day (31 feb) is no date at all, not some other form.
            if (!date.isValid() || date.day() != *day || date.month() != monthNumber) return std::nullopt;
            return localMidnight(date);
        }
    }
    const auto raw = QString::fromStdString(*text);
    // An internet date-time names its zone (one without would silently read as local time) and has
    // whole seconds: a fraction is no form a news date is stored in.
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}([Zz]|[+-]\\d{2}:\\d{2})$"));
    // The named zone is honoured: "2025-05-03T10:00:00+02:00" becomes 08:00 UTC. Text that fits
    // the pattern but names no real moment, such as month 13, is invalid and falls through.
    if (internetDateTime.match(raw).hasMatch())
        if (const auto moment = QDateTime::fromString(raw, Qt::ISODate); moment.isValid())
            return Timestamp{moment.toSecsSinceEpoch(), 0};
    if (const auto day = QDate::fromString(raw, QStringLiteral("yyyy-MM-dd")); day.isValid() && raw.size() == 10)
        return localMidnight(day);
    return std::nullopt;
}

// Writes the day-month-year form newsDateFromValue reads, for example "3 mei 2025". The time of
// day is lost, and the day is the local one: 23:30 UTC on 3 May shows as 4 May in a zone two hours
// ahead.
std::string newsDateText(Timestamp moment)
{
    const auto day = QDateTime::fromSecsSinceEpoch(moment.seconds, Qt::LocalTime).date();
    if (!day.isValid()) return "1 jan 2026";
    return std::to_string(day.day()) + " " + std::string(months[static_cast<std::size_t>(day.month() - 1)]) + " " +
           std::to_string(day.year());
}

// All conditions must hold together. Missing values fail, because an absent flag or text matches
// none of the comparisons.
bool isPublicImageRecord(const Record& data)
{
    const auto open = data.find("isOpenbaar");
    if (open == data.end() || open->second.boolValue() != true) return false;
    if (textOr(data, "type") != "images") return false;
    // The prefix alone would let "openbaar/../x" through, hence the second test. The file name may
    // hold no slash of either kind, so it stays a single path segment.
    const auto path = textOr(data, "storagePath");
    if (!path.starts_with("openbaar/") || path.find("..") != std::string_view::npos) return false;
    const auto* file = recordTextAt(data, "file");
    if (!file || file->empty() || file->find_first_of("/\\") != std::string::npos) return false;
    const auto* meta = metaOf(data);
    return meta && recordTextAt(*meta, "locale") && textOr(*meta, "locale") == "default";
}

// An absent state, a value that is not text and an unknown text all read as not sent.
std::string_view newsSendStateLabel(const AnyValue* emails)
{
    const auto* state = emails ? emails->stringValue() : nullptr;
    if (!state) return "ADMIN.ADMIN_NEWS.NOT_SENT";
    if (*state == "verzonden") return "ADMIN.ADMIN_NEWS.EMAILS_WERE_SENT";
    if (*state == "test_verzonden") return "ADMIN.ADMIN_NEWS.TEST_EMAILS_WERE_SENT";
    if (*state == "error") return "ADMIN.ADMIN_NEWS.UNKNOWN_EMAIL_SEND_ERROR";
    if (*state == "testen") return "ADMIN.ADMIN_NEWS.TEST_SEND";
    if (*state == "verzenden") return "ADMIN.ADMIN_NEWS.FINAL_SEND";
    return "ADMIN.ADMIN_NEWS.NOT_SENT";
}

// One misshapen entry discards the whole map. Unknown languages are kept here, though
// isValidNewsPayload refuses them on a save.
Record newsTranslationsOf(const Record& stored)
{
    const auto found = stored.find("translations");
    if (found == stored.end() || !isTextMapOfTextMaps(found->second, false)) return {};
    return *found->second.mapValue();
}

// An empty record means a new item, dated `now`. A stored item whose date cannot be read gives
// none, so today's date is never silently put in its place. The result need not be valid yet: a
// new item starts with empty texts and no picture.
std::optional<Record> newsPayloadFromDocument(const Record& stored, Timestamp now)
{
    const AnyValue value(stored);
    Record payload;
    if (stored.empty()) {
        payload["datum"] = now;
    } else {
        const auto date = newsDateFromValue(value["datum"]);
        if (!date) return std::nullopt;
        payload["datum"] = *date;
    }
    for (const auto& field : newsTextFields) payload[std::string(field.key)] = std::string(textOr(stored, field.key));
    const auto* order = value["order"];
    payload["order"] = order && order->intValue() ? *order->intValue() : std::int64_t{0};
    const auto* category = recordTextAt(stored, "categorie");
    payload["categorie"] = category ? *category : std::string("Nieuws");
    AnyValue::Array tags;
    // A list with a stray non-text keeps its texts: taking none would drop every tag at the next save.
    if (const auto* list = value["tags"]; list && list->arrayValue())
        for (const auto& tag : *list->arrayValue())
            if (tag.stringValue()) tags.push_back(tag);
    payload["tags"] = std::move(tags);
    for (const auto* flag : {"medewerker", "leerling", "admin"}) {
        const auto* held = value[flag];
        payload[flag] = held && held->boolValue() ? *held->boolValue() : false;
    }
    std::string picture;
    // Only the first picture counts; later ones in the list are not carried into the payload.
    if (const auto* list = value["beeld"]; list && list->arrayValue() && !list->arrayValue()->empty()) {
        const auto& first = list->arrayValue()->front();
        if (auto id = referenceID(&first)) picture = std::move(*id);
        // Seeded and older items hold the picture as a map with its "id", which the feed reads too;
        // reading none would show such an item without its picture and hold its save.
        else if (const auto* id = first["id"]; id && id->stringValue()) picture = *id->stringValue();
    }
    payload["beeld"] = std::move(picture);
    payload["videoReference"] = referenceID(value["videoReference"]).value_or("");
    // A stored type is taken as it is, even an unknown one, which isValidNewsPayload then refuses.
    // Without one it is derived: no link gives "none", a link with "externeLink" true gives
    // "external", and any other link gives "sidebar".
    if (const auto* linkType = recordTextAt(stored, "linkType")) {
        payload["linkType"] = *linkType;
    } else {
        const auto* external = value["externeLink"];
        payload["linkType"] = textOr(stored, "link").empty()           ? "none"
                              : external && external->boolValue() == true ? "external"
                                                                         : "sidebar";
    }
    // The payload knows two statuses, so a stored item in "review" comes out as "draft", while a
    // new item starts as "publish".
    payload["_nativeStatus"] = stored.empty() || isPublishedNews(stored) ? "publish" : "draft";
    return payload;
}

} // namespace Korvane::Admin
