// The checks the administration console applies to video records, their media files and their video platform
// addresses.

#include "Korvane/Video/VideoRecord.h"

#include "DesktopCore/PercentEncoding.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Backend/WebAddress.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

constexpr std::size_t maximumTextBytes = 100'000;
constexpr double maximumOrder = 9e15;
constexpr std::size_t maximumPathLength = 1000;
constexpr std::string_view mediaFolder = "flamelink/media/";
constexpr std::array<std::string_view, 20> interfaceLanguages{"nl", "en", "de", "fr", "es", "it", "pt",
                                                              "pl", "ro", "tr", "uk", "ru", "ar", "zh",
                                                              "hi", "ja", "sv", "da", "no", "fa"};

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty)
{
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (true) {
        const auto end = text.find(separator, begin);
        const std::string_view piece =
            text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return pieces;
}

bool isValidOrder(const AnyValue* order)
{
    if (!order) return false;
    if (const auto integer = order->intValue())
        return *integer >= -static_cast<std::int64_t>(maximumOrder) &&
               *integer <= static_cast<std::int64_t>(maximumOrder);
    const auto number = order->doubleValue();
    return number && std::isfinite(*number) && std::round(*number) == *number && std::abs(*number) <= maximumOrder;
}

bool isVideoIdentifier(std::string_view candidate)
{
    return candidate.size() == 11 && std::all_of(candidate.begin(), candidate.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

} // namespace

const std::set<std::string_view>& videoRecordKeys()
{
    static const std::set<std::string_view> keys = {"titel",
                                                    "beschrijving",
                                                    "categorie",
                                                    "visibility",
                                                    "order",
                                                    "niveau",
                                                    "tags",
                                                    "medewerker",
                                                    "leerling",
                                                    "admin",
                                                    "heeftVerwerking",
                                                    "verwerking",
                                                    "geschiktAlsOnboardingVideoVoorMedewerkers",
                                                    "geschiktAlsOnboardingVideoVoorLeerlingen",
                                                    "isExterneLink",
                                                    "link",
                                                    "youtubeId",
                                                    "thumbnailUrl",
                                                    "youtubeDuration",
                                                    "youtubePublishedAt",
                                                    "afbeelding",
                                                    "videoFiles",
                                                    "bestanden",
                                                    "translations",
                                                    "school",
                                                    "vak",
                                                    "_nativeStatus"};
    return keys;
}

const std::array<std::pair<std::string_view, std::string_view>, 5> videoCategoryLabels = {{
    {"ontdekken", "ADMIN.VIDEOS.CATEGORIES.ONTDEKKEN"},
    {"leren", "ADMIN.VIDEOS.CATEGORIES.LEREN"},
    {"inspireren", "ADMIN.VIDEOS.CATEGORIES.INSPIREREN"},
    {"vaardigheden", "ADMIN.VIDEOS.CATEGORIES.VAARDIGHEDEN"},
    {"beheer", "ADMIN.VIDEOS.CATEGORIES.BEHEER"},
}};

bool textValuesWithinLimit(const AnyValue::Map& map)
{
    return std::all_of(map.begin(), map.end(), [](const auto& member) {
        const std::string* text = member.second.stringValue();
        return !text || text->size() <= maximumTextBytes;
    });
}

bool isValidVideoRecord(const AnyValue::Map& recordMap, bool checkProcessingForm)
{
    const auto& keys = videoRecordKeys();
    for (const auto& [key, value] : recordMap)
        if (!keys.contains(key)) return false;

    // Read in place: the check runs on every keystroke, and copying a record with a large quiz
    // costs more than checking it.
    const auto at = [&recordMap](std::string_view key) -> const AnyValue* {
        const auto it = recordMap.find(key);
        return it == recordMap.end() ? nullptr : &it->second;
    };
    const auto textAt = [&at](std::string_view key) -> std::string_view {
        const AnyValue* value = at(key);
        const std::string* text = value ? value->stringValue() : nullptr;
        return text ? std::string_view(*text) : std::string_view();
    };
    const auto isTrue = [&at](std::string_view key) {
        const AnyValue* value = at(key);
        return value && value->boolValue() == true;
    };
    const AnyValue* titleValue = at("titel");
    const std::string* title = titleValue ? titleValue->stringValue() : nullptr;
    if (!title || trimmedText(*title).empty()) return false;
    const std::string_view visibility = textAt("visibility");
    if (visibility != "public" && visibility != "e-learning") return false;
    const std::string_view status = textAt("_nativeStatus");
    if (status != "publish" && status != "review" && status != "draft") return false;
    if (!isValidOrder(at("order"))) return false;
    if (!textValuesWithinLimit(recordMap)) return false;

    if (isTrue("isExterneLink")) {
        const auto address = WebAddress::parse(textAt("link"));
        if (!address || !address->isPlainHTTPS()) return false;
    }

    if (checkProcessingForm && isTrue("heeftVerwerking")) {
        const AnyValue* form = at("verwerking");
        if (!form || !form->mapValue() || !isValidSurveySchema(*form->mapValue())) return false;
    }

    if (const AnyValue* translations = at("translations"); translations && translations->mapValue()) {
        const AnyValue::Map& byLanguage = *translations->mapValue();
        const bool allMaps = std::all_of(byLanguage.begin(), byLanguage.end(),
                                         [](const auto& member) { return member.second.mapValue() != nullptr; });
        if (allMaps) {
            for (const auto& [language, fields] : byLanguage) {
                if (std::find(interfaceLanguages.begin(), interfaceLanguages.end(), language) ==
                    interfaceLanguages.end())
                    return false;
                if (!textValuesWithinLimit(*fields.mapValue())) return false;
            }
        }
    }
    return true;
}

bool isAllowedMediaFile(const AnyValue::Map& recordMap, std::string_view tenant)
{
    const AnyValue record(recordMap);
    const std::string* file = textField(record, "file");
    if (!file || file->empty() || file->find_first_of("/\\") != std::string::npos) return false;

    const std::string* folder = textField(record, "storagePath");
    const std::string storagePath = folder ? *folder : "";
    if (storagePath.starts_with('/') || storagePath.find("//") != std::string::npos) return false;

    std::string_view base = folder ? std::string_view(*folder) : mediaFolder;
    while (base.starts_with('/'))
        base.remove_prefix(1);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    const std::string fullPath = std::string(base) + "/" + *file;
    if (fullPath.find('\\') != std::string::npos) return false;
    for (std::string_view piece : split(fullPath, '/', true))
        if (piece.empty() || piece == "." || piece == "..") return false;

    const std::string tenantFolder = "tenantDocs/" + std::string(tenant) + "/";
    return fullPath.starts_with(tenantFolder) || fullPath.starts_with(mediaFolder) || fullPath.starts_with("openbaar/");
}

bool isSafeAbsolutePath(std::string_view path)
{
    if (!path.starts_with('/') || DesktopCore::graphemeCount(path) > maximumPathLength) return false;
    if (path.find('\\') != std::string_view::npos) return false;
    // Every byte below 32 is a whole scalar in UTF-8.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) return false;
    for (std::string_view piece : split(path, '/', false))
        if (piece == "." || piece == "..") return false;
    return true;
}

std::optional<std::string> youTubeVideoID(std::string_view link, const VideoPlatformHosts& hosts)
{
    const auto address = WebAddress::parse(link);
    if (!address || address->scheme != "https" || address->user || address->password) return std::nullopt;
    if (address->port && *address->port != 443) return std::nullopt;

    const std::string host = asciiLower(address->host);
    const auto pieces = split(address->path, '/', false);
    std::string candidate;
    if (host == asciiLower(hosts.shortLinkHost) && pieces.size() == 1) {
        candidate = DesktopCore::percentDecodeKeepingMalformed(pieces[0]);
    } else {
        const std::string main = asciiLower(hosts.mainHost);
        if (host != main && host != "www." + main && host != "m." + main) return std::nullopt;
        if (pieces.size() == 1 && pieces[0] == "watch") {
            if (!address->queryItems) return std::nullopt;
            const auto& items = *address->queryItems;
            const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.first == "v"; });
            if (item == items.end() || !item->second) return std::nullopt;
            candidate = *item->second;
        } else if (pieces.size() == 2 && (pieces[0] == "embed" || pieces[0] == "shorts" || pieces[0] == "live")) {
            candidate = DesktopCore::percentDecodeKeepingMalformed(pieces[1]);
        } else {
            return std::nullopt;
        }
    }
    if (!isVideoIdentifier(candidate)) return std::nullopt;
    return candidate;
}

} // namespace Korvane
