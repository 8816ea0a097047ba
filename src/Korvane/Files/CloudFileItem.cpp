// Decoding a stored file's record, its processing message, its sort dates and its menu entries.

#include "Korvane/Files/CloudFileItem.h"

#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/JSONValue.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <array>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Turns a stored file's loosely typed record into an item and derives from it what a file list
// needs: name, thumbnail path, search match, sort keys, status texts and menu entries. Decoding
// replaces missing or wrongly typed fields by defaults, so the later methods work on plain members
// without going back to the record. Status messages pass through ProcessingMessage::parse, which
// admits only listed translation keys and wraps other text as an unknown error with that text as
// detail. The upload check needs no item, only a name and a size.
std::string lowerCased(std::string_view text)
{
    std::string lower(text);
    // Only A to Z change. Bytes of multi-byte UTF-8 characters pass as they are, so "É" keeps its
    // case here, unlike in the search and sort code, which goes through QString.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Null stands for both a missing map and a missing key, so lookups can be chained without checks
// in between. The result points into the map and is usable only as long as the map lives and keeps
// that entry.
const AnyValue* member(const AnyValue::Map* map, std::string_view key)
{
    if (!map) return nullptr;
    const auto found = map->find(std::string(key));
    return found == map->end() ? nullptr : &found->second;
}

std::optional<std::string> text(const AnyValue* value)
{
    if (value && value->stringValue()) return *value->stringValue();
    return std::nullopt;
}

// A value of another kind, such as the number 1 or the text "true", counts as absent, so the
// caller's default applies.
std::optional<bool> flag(const AnyValue* value)
{
    if (value && value->kind() == AnyValue::Kind::Bool) return value->boolValue();
    return std::nullopt;
}

// Accepts integers and also doubles, whose fraction is dropped: 3.7 gives 3. Other kinds give
// nothing.
std::optional<std::int64_t> integer(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto whole = value->intValue(); whole && value->kind() == AnyValue::Kind::Integer) return whole;
    if (value->kind() == AnyValue::Kind::Double) {
        const double number = *value->doubleValue();
        // The bounds lie just inside the 64-bit range, because converting a double outside it is
        // undefined. NaN fails both comparisons and ends as nothing.
        if (number >= -9.0e18 && number <= 9.0e18) return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// Percent-decoding that fails on a broken escape or bytes that are no UTF-8.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded += text[index];
            continue;
        }
        // An escape needs two more characters: in "a%4" the "%" is at index 1 and 1 + 2 reaches
        // the size 3, so decoding fails instead of reading past the end.
        if (index + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[index + 1]);
        const int low = hex(text[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own increment steps past the "%".
        index += 2;
    }
    const QByteArray bytes(decoded.data(), static_cast<qsizetype>(decoded.size()));
    // fromUtf8 puts a replacement character where bytes are invalid, so encoding the result again
    // differs from the input. "%FF" fails this way.
    if (QString::fromUtf8(bytes).toUtf8() != bytes) return std::nullopt;
    return decoded;
}

// The keys a record may have translated. A key that is missing here is shown as an unknown error
// with the key as its detail, so a new message has to be added here too. Keep the array size equal
// to the number of entries: a larger size would add empty entries, and an empty key would then
// count as known.
constexpr std::array<std::string_view, 26> knownProcessingKeys{
    "FILE_PROCESSING.PROCESSED",
    "FILE_PROCESSING.TRANSCRIPTION_ONLY_PROCESSED",
    "FILE_PROCESSING.PUBLIC_FILE_NO_PROCESSING",
    "FILE_PROCESSING.FILE_TOO_LARGE",
    "FILE_PROCESSING.LEGACY_FORMAT",
    "FILE_PROCESSING.UNSUPPORTED_EXTENSION",
    "FILE_PROCESSING.OFFICE_TOO_LARGE",
    "FILE_PROCESSING.PAGE_TOO_LARGE",
    "FILE_PROCESSING.PDF_PROTECTED",
    "FILE_PROCESSING.SLIDE_TOO_LARGE",
    "FILE_PROCESSING.SECTION_TOO_LARGE",
    "FILE_PROCESSING.PROCESSED_WITH_OMISSIONS",
    "FILE_PROCESSING.PROCESSED_WITH_OMITTED_OBJECTS",
    "FILE_PROCESSING.EXTRACTION_FAILED",
    "FILE_PROCESSING.TIMED_OUT",
    "FILE_PROCESSING.EXTRACTION_NOT_CONFIGURED",
    "FILE_PROCESSING.NO_TEXT",
    "FILE_PROCESSING.UNKNOWN_ERROR",
    "FILE_PROCESSING.AUDIO_FORMAT_REJECTED",
    "FILE_PROCESSING.AUDIO_UNREADABLE",
    "FILE_PROCESSING.AUDIO_NO_TRACK",
    "FILE_PROCESSING.AUDIO_LIMIT",
    "FILE_PROCESSING.AUDIO_CONFIGURATION",
    "FILE_PROCESSING.AUDIO_TIMEOUT",
    "FILE_PROCESSING.AUDIO_TEMPORARY",
    "FILE_PROCESSING.AUDIO_FAILED",
};

// Keys of the former transcription messages and the keys that replace them. Older records still
// carry them; they are record values, never shown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> processingKeyAliases{{
    {"TRANSCRIPTION.FILE_PROCESSED", "FILE_PROCESSING.PROCESSED"},
    {"TRANSCRIPTION.PROCESSED_WITH_ASSEMBLYAI", "FILE_PROCESSING.PROCESSED"},
    {"TRANSCRIPTION.TRANSCRIPTION_ONLY_PROCESSED", "FILE_PROCESSING.TRANSCRIPTION_ONLY_PROCESSED"},
    {"TRANSCRIPTION.PUBLIC_FILE_NO_PROCESSING", "FILE_PROCESSING.PUBLIC_FILE_NO_PROCESSING"},
    {"TRANSCRIPTION.UNSUPPORTED_EXTENSION", "FILE_PROCESSING.UNSUPPORTED_EXTENSION"},
    {"TRANSCRIPTION.UNKNOWN_ERROR", "FILE_PROCESSING.UNKNOWN_ERROR"},
}};

// Written in lower case without the dot, the form lowerCaseExtension returns. Membership gives a
// file the 20 MB upload limit.
constexpr std::array<std::string_view, 12> imageFileExtensions{"jpg",  "jpeg", "png", "gif", "bmp",  "webp",
                                                           "heic", "heif", "svg", "tif", "tiff", "avif"};
// Serves both isAudioExtension and the upload limit, so an entry added here also raises that
// format's limit to 1024 MB. Video containers such as mp4 and webm count as audio.
constexpr std::array<std::string_view, 10> audioFileExtensions{"mp3", "mp4", "mpeg", "mpga", "m4a",
                                                           "wav", "webm", "ogg",  "flac", "aac"};
// Former Office formats and the formats that replace them; refused at any size.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> legacyOfficeFormats{{{"doc", "docx"}, {"ppt", "pptx"}}};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Without an explicit L10n the shared one is used; callers pass their own pointer through
// unchecked, as null is a valid value.
std::string translated(std::string_view key, const TranslationParameters& parameters = {}, const L10n* l10n = nullptr)
{
    return (l10n ? *l10n : L10n::shared()).text(key, parameters);
}

} // namespace

// Only the last path component counts, so a dot in a folder name is ignored: "a.b/report" has no
// extension. "archive.tar.gz" gives "gz", while ".profile" and "name." both give an empty text.
std::string lowerCaseExtension(std::string_view name)
{
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return lowerCased(name.substr(dot + 1));
}

// The comparison is exact, so the argument must already be in lower case and without a dot; "MP3"
// and ".mp3" are both refused.
bool isAudioExtension(std::string_view extension)
{
    return contains(audioFileExtensions, extension);
}

std::optional<CloudFileItem> CloudFileItem::decode(const CloudBackend::DocumentSnapshot& document)
{
    if (!document.exists()) return std::nullopt;
    return decode(std::string(document.id()), &document.data());
}

// A missing map is the only reason to give nothing; an empty map still yields an item, with the
// defaults below.
std::optional<CloudFileItem> CloudFileItem::decode(std::string id, const AnyValue::Map* data)
{
    if (!data) return std::nullopt;
    CloudFileItem item;
    item.id = std::move(id);
    item.file = text(member(data, "file")).value_or("");
    item.originalFileName = text(member(data, "originalFileName"));
    // An absent or empty path keeps the folder the item starts with.
    if (auto path = text(member(data, "storagePath")); path && !path->empty()) item.storagePath = *path;
    // The trailing slash is an invariant of the item: thumbnailPath appends directly to this
    // folder.
    if (!item.storagePath.ends_with('/')) item.storagePath += '/';
    item.contentType = text(member(data, "contentType")).value_or("");
    item.type = text(member(data, "type")).value_or("files");
    // A record without this flag counts as generated, which decides on which side of the origin
    // search it falls.
    item.isGenerated = flag(member(data, "isGegenereerd")).value_or(true);
    // The creation date sits one level down and is taken only when it is a real timestamp.
    // Otherwise it stays unset and createdSortDate supplies a substitute.
    if (const AnyValue* meta = member(data, "_fl_meta_"); meta && meta->mapValue())
        if (const AnyValue* created = member(meta->mapValue(), "createdDate");
            created && created->kind() == AnyValue::Kind::Timestamp)
            item.created = created->timestampValue();
    if (const AnyValue* expires = member(data, "vervaltOp"); expires && expires->kind() == AnyValue::Kind::Timestamp)
        item.expires = expires->timestampValue();
    item.status = text(member(data, "status")).value_or("");
    item.statusBericht = text(member(data, "statusBericht"));
    if (const AnyValue* progress = member(data, "verwerking"); progress && progress->mapValue()) {
        item.phase = text(member(progress->mapValue(), "fase"));
        item.part = integer(member(progress->mapValue(), "deel"));
        item.parts = integer(member(progress->mapValue(), "van"));
    }
    // Only the presence of the field counts, whatever its value.
    item.processingStarted = member(data, "processingStartedAt") != nullptr;
    item.audioDeleted = flag(member(data, "audioDeleted")).value_or(false);
    // A missing or non-text field is an empty optional, which never equals "failed".
    item.audioCleanupFailed = text(member(data, "audioCleanup")) == std::optional<std::string>("failed");
    item.hidden = flag(member(data, "hiddenInFileManager")).value_or(false);
    item.isPublic = flag(member(data, "isOpenbaar")).value_or(false);
    return item;
}

// Cuts off a query or fragment, decodes escapes and keeps the last path component:
// "map%2Ffoto.png?alt=media" becomes "foto.png". The cut comes before the decoding, so an escaped
// "?" or "#" stays part of the name, and the split comes after it, so escaped slashes separate
// too.
std::string CloudFileItem::baseFileName(std::string_view text)
{
    const auto cut = text.find_first_of("?#");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    // Text that does not decode, such as "100%.pdf", is used as it stands.
    const std::string decoded = percentDecoded(text).value_or(std::string(text));
    const auto slash = decoded.find_last_of("/\\");
    if (slash == std::string::npos) return decoded;
    const std::string last = decoded.substr(slash + 1);
    // With a trailing slash there is no last name, so the whole decoded text is returned instead
    // of an empty one.
    return last.empty() ? decoded : last;
}

// A non-empty original name wins and keeps any time stamp in it; stamps are removed only from the
// stored name.
std::string CloudFileItem::displayName() const
{
    if (originalFileName && !originalFileName->empty()) return baseFileName(*originalFileName);
    // The lookahead requires an extension right after the stamp and leaves it in place. A stamp in
    // the middle of a name, or at the end of a name without extension, is kept. The patterns are
    // static so that they are built once.
    static const QRegularExpression stamp(QStringLiteral("_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(?=\\.[^.]+$)"));
    static const QRegularExpression isoStamp(
        QStringLiteral("_\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}(?:-\\d+)?Z?(?=\\.[^.]+$)"));
    QString name = QString::fromStdString(baseFileName(file));
    name.remove(stamp);
    name.remove(isoStamp);
    return name.toStdString();
}

std::string CloudFileItem::thumbnailPath() const
{
    // Files under a path containing "openbaar" use the file itself as thumbnail; others point to
    // the copy in "sized/240/".
    if (storagePath.find("openbaar") != std::string::npos) return storagePath + file;
    return storagePath + "sized/240/" + file;
}

bool CloudFileItem::matches(std::string_view query) const
{
    const std::string wanted = QString::fromUtf8(trimmed(query).data(), static_cast<qsizetype>(trimmed(query).size()))
                                   .toLower()
                                   .toStdString();
    // A query of blanks only matches every item.
    if (wanted.empty()) return true;
    const auto has = [&](std::string_view part) { return wanted.find(part) != std::string::npos; };
    if (has("ai") || has("gegenereerd") || has("automatisch")) return isGenerated;
    if (has("geupload") || has("upload") || has("gebruiker")) return !isGenerated;
    // One field containing the query is enough. Both sides are lower-cased through QString, so
    // letters outside ASCII match regardless of case as well.
    for (const auto& field : {displayName(), file, contentType})
        if (QString::fromStdString(field).toLower().toStdString().find(wanted) != std::string::npos) return true;
    return false;
}

std::string CloudFileItem::sortName() const
{
    return QString::fromStdString(displayName()).toLower().toStdString();
}

// An item without a creation date sorts as older than every dated one.
std::chrono::system_clock::time_point CloudFileItem::createdSortDate() const
{
    return created ? created->timePoint() : std::chrono::system_clock::time_point::min();
}

// An item that does not expire sorts after every item that does.
std::chrono::system_clock::time_point CloudFileItem::expiresSortDate() const
{
    return expires ? expires->timePoint() : std::chrono::system_clock::time_point::max();
}

std::optional<std::string> CloudFileItem::knownProcessingKey(std::string_view key)
{
    // The old key is swapped for its replacement before the list is checked. None of the
    // replacements is itself an old key, so the order of the pairs does not matter.
    for (const auto& [older, current] : processingKeyAliases)
        if (key == older) key = current;
    if (contains(knownProcessingKeys, key)) return std::string(key);
    return std::nullopt;
}

// Accepts a JSON object with "key" and optional "params", a bare key, or free text. Absent or
// blank input gives nothing, and any other input gives a message, so callers tell "no message"
// from "unknown message" by the optional.
std::optional<ProcessingMessage> ProcessingMessage::parse(const std::optional<std::string>& given)
{
    if (!given) return std::nullopt;
    const std::string message(trimmed(*given));
    if (message.empty()) return std::nullopt;
    if (message.front() == '{') {
        // Text that starts with a brace but does not parse, or whose key is not known, falls
        // through to the plain-text handling below rather than being dropped.
        if (auto json = DesktopCore::JSONValue::parse(message); json && json->objectValue()) {
            const auto* key = (*json)["key"];
            if (key && key->stringValue())
                if (auto known = CloudFileItem::knownProcessingKey(*key->stringValue())) {
                    ProcessingMessage parsed{*known, {}, std::nullopt};
                    if (const auto* params = (*json)["params"]; params && params->objectValue())
                        for (const auto& [name, value] : *params->objectValue()) {
                            // Parameters become text because translations are filled with strings.
                            // Values of a type not handled here, such as lists, are left out.
                            if (value.stringValue()) {
                                parsed.params[name] = *value.stringValue();
                            } else if (value.boolValue()) {
                                // A flag arrives in the translation as "1" or "0", not as a word.
                                parsed.params[name] = *value.boolValue() ? "1" : "0";
                            } else if (!value.doubleValue() && value.intValue()) {
                                parsed.params[name] = std::to_string(*value.intValue());
                            } else if (auto number = value.doubleValue()) {
                                const double whole = static_cast<double>(static_cast<std::int64_t>(*number));
                                parsed.params[name] = whole == *number && std::abs(*number) < 9.0e15
                                                          ? fmt::format("{}", static_cast<std::int64_t>(*number))
                                                          : fmt::format("{}", *number);
                            }
                        }
                    // "detail" is taken out of the parameters because text() appends it in
                    // brackets after the translation. An empty one is erased too but not kept,
                    // which avoids an empty pair of brackets.
                    if (auto detail = parsed.params.find("detail"); detail != parsed.params.end()) {
                        if (!detail->second.empty()) parsed.detail = detail->second;
                        parsed.params.erase(detail);
                    }
                    return parsed;
                }
        }
    }
    if (auto known = CloudFileItem::knownProcessingKey(message)) return ProcessingMessage{*known, {}, std::nullopt};
    // The raw text survives as the detail, so the user still sees what the record said.
    return ProcessingMessage{"FILE_PROCESSING.UNKNOWN_ERROR", {}, message};
}

std::string ProcessingMessage::text(const L10n* l10n) const
{
    TranslationParameters parameters(params.begin(), params.end());
    std::string shown = translated(key, parameters, l10n);
    if (detail) shown += " (" + *detail + ")";
    return shown;
}

// An absent or blank message still yields a full sentence: the general failure text followed by
// the unknown error, without detail.
std::string CloudFileItem::processingErrorText(const std::optional<std::string>& statusBericht, const L10n* l10n)
{
    const auto message =
        ProcessingMessage::parse(statusBericht).value_or(ProcessingMessage{"FILE_PROCESSING.UNKNOWN_ERROR", {}, std::nullopt});
    return translated("FILE_PROCESSING.FAILED", {}, l10n) + " " + message.text(l10n);
}

// The order is a priority: a failed audio clean-up outranks removed audio, and both outrank the
// processing status. The flag in the pair is true for the two failures and false for the plain
// notes.
std::optional<std::pair<std::string, bool>> CloudFileItem::statusNote(const L10n* l10n) const
{
    if (audioCleanupFailed)
        return std::pair{translated("FILE_PROCESSING.FAILED", {}, l10n) + " " + translated("FILE_PROCESSING.AUDIO_CLEANUP_FAILED", {}, l10n),
                         true};
    if (audioDeleted) return std::pair{translated("FILE_PROCESSING.AUDIO_REMOVED", {}, l10n), false};
    if (status == "afgerond") {
        const auto message = ProcessingMessage::parse(statusBericht);
        // A finished file normally has no note; only the two messages about left-out content are
        // worth showing.
        if (message && (message->key == "FILE_PROCESSING.PROCESSED_WITH_OMISSIONS" ||
                        message->key == "FILE_PROCESSING.PROCESSED_WITH_OMITTED_OBJECTS"))
            return std::pair{message->text(l10n), false};
        return std::nullopt;
    }
    if (status == "error") return std::pair{processingErrorText(statusBericht, l10n), true};
    return std::nullopt;
}

std::optional<std::string> CloudFileItem::phaseText(const L10n* l10n) const
{
    if (!phase) return std::nullopt;
    static constexpr std::array<std::string_view, 4> phases{"downloaden", "extraheren", "samenvatten", "opslaan"};
    // Unknown phases give nothing, so no translation key is built from arbitrary record text.
    if (!contains(phases, *phase)) return std::nullopt;
    std::string upper = *phase;
    // This arithmetic is right only for a to z, which the list of phases guarantees. "opslaan"
    // leads to the key ending in "PHASE_OPSLAAN".
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(c - 'a' + 'A'); });
    const std::string phaseName = translated("FILE_PROCESSING.PHASE_" + upper, {}, l10n);
    // The part count is shown only when both numbers are known and the total is positive;
    // otherwise the phase name stands alone.
    if (part && parts && *parts > 0)
        return translated("FILE_PROCESSING.PROGRESS_PART",
                          {{"phase", phaseName}, {"deel", std::to_string(*part)}, {"van", std::to_string(*parts)}}, l10n);
    return phaseName;
}

// Gives the reason for refusing an upload, or nothing when the file may be uploaded.
std::optional<std::string> CloudFileItem::uploadRejection(std::string_view fileName, std::int64_t size)
{
    const std::string extension = lowerCaseExtension(fileName);
    // Tested before the size, so a small "doc" file is refused as well, with "docx" named as the
    // format to use.
    for (const auto& [legacy, modern] : legacyOfficeFormats)
        if (extension == legacy)
            return translated("FILE_PROCESSING.LEGACY_FORMAT", {{"extension", extension}, {"modern", std::string(modern)}});
    // Limits in units of 1,048,576 bytes. A name without extension, or with one in neither list,
    // falls under 150.
    const int limit = contains(imageFileExtensions, extension) ? 20 : contains(audioFileExtensions, extension) ? 1024 : 150;
    const double megabytes = static_cast<double>(size) / 1'048'576.0;
    // The limit itself is still allowed: an image of 20,971,520 bytes is exactly 20 and passes.
    if (megabytes <= limit) return std::nullopt;
    return translated("FILE_PROCESSING.FILE_TOO_LARGE", {{"fileName", std::string(fileName)},
                                                         {"size", fmt::format("{:.1f}", megabytes)},
                                                         {"limit", std::to_string(limit)}});
}

namespace {

// A file that failed, whose audio clean-up failed or that is still being processed cannot go into a chat.
bool unusableInChat(const CloudFileItem& item)
{
    // One test for both the single and the multiple selection, so the two menus agree on which
    // files a chat accepts.
    return item.status == "error" || item.audioCleanupFailed || item.isProcessing();
}

} // namespace

// Builds the menu in display order. One item gets the full set of actions, several get only those
// that work on a group, and both end with a divider and the removal. An empty selection has no
// menu at all.
std::vector<FileMenuEntry> fileMenuEntries(const std::vector<CloudFileItem>& items, bool driveUpload, bool chat)
{
    using Action = FileMenuEntry::Action;
    std::vector<FileMenuEntry> entries;
    if (items.empty()) return entries;
    const FileMenuEntry divider{Action::divider, {}};
    if (items.size() == 1) {
        const auto& item = items.front();
        // Without its audio the file has nothing to open, fetch, send or process again.
        const bool present = !item.audioDeleted;
        entries.push_back({Action::open, "DASHBOARD.BESTANDEN.ACTIONS.OPEN", false, present});
        entries.push_back({Action::openWithDefaultApp, "NATIVE.FILES.OPEN_WITH_DEFAULT_APP", false, present});
        entries.push_back({Action::download, "DASHBOARD.BESTANDEN.ACTIONS.DOWNLOAD", true, present});
        if (chat) entries.push_back({Action::useInChat, "NATIVE.FILES.USE_IN_CHAT", false, !unusableInChat(item)});
        if (driveUpload) entries.push_back({Action::driveUpload, "BESTANDSBEHEER.DRIVE_UPLOAD", true, present});
        entries.push_back(divider);
        // Images get neither a summary nor a new processing run.
        if (item.type != "images") {
            entries.push_back({Action::summary, "DASHBOARD.BESTANDEN.ACTIONS.SUMMARY"});
            // A file still being processed cannot be started again.
            entries.push_back({Action::regenerate, "DASHBOARD.BESTANDEN.ACTIONS.REGENERATE", false, present && !item.isProcessing()});
        }
        // One action serves both directions; whether the item has an expiry date decides which
        // label it carries.
        entries.push_back({Action::autoDelete,
                           item.expires ? "DASHBOARD.BESTANDEN.ACTIONS.DISABLE_AUTO_DELETE" : "DASHBOARD.BESTANDEN.ACTIONS.ENABLE_AUTO_DELETE"});
        entries.push_back({Action::rename, "DIALOGS.RENAME_FILE_TITLE", true});
    } else {
        entries.push_back({Action::downloadZip, "BESTANDSBEHEER.DOWNLOAD_ZIP", true});
        // A single unusable file blocks the action for the whole selection.
        if (chat)
            entries.push_back({Action::useInChat, "NATIVE.FILES.USE_IN_CHAT", false, std::none_of(items.begin(), items.end(), unusableInChat)});
        if (driveUpload) entries.push_back({Action::driveUpload, "BESTANDSBEHEER.DRIVE_UPLOAD", true});
    }
    entries.push_back(divider);
    entries.push_back({Action::remove, "DASHBOARD.BESTANDEN.ACTIONS.DELETE", true});
    return entries;
}

} // namespace Korvane
