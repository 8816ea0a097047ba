// The checks the administration console applies to video records and their media files.

#include "Korvane/Video/VideoRecord.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Backend/WebAddress.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Video/VideoTextPieces.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;
using Detail::split;

namespace {

// Judges records and path strings without changing them. The record check goes from the permitted
// keys through the required values to the parts that only count when a flag or a translations map
// is present, and it applies one byte limit to the record and to translated fields alike. The two
// path checks work on text alone and never consult a file system. Both cut the path into pieces
// and refuse "." and "..", but they treat empty pieces differently.
constexpr std::size_t maximumTextBytes = 100'000;
// This lies below 2 to the power 53 (about 9.007e15), so whole numbers up to it are exact in a
// double and the casts to a 64-bit integer keep the value.
constexpr double maximumOrder = 9e15;
constexpr std::size_t maximumPathLength = 1000;
constexpr std::string_view mediaFolder = "flamelink/media/";
constexpr std::array<std::string_view, 20> interfaceLanguages{"nl", "en", "de", "fr", "es", "it", "pt",
                                                              "pl", "ro", "tr", "uk", "ru", "ar", "zh",
                                                              "hi", "ja", "sv", "da", "no", "fa"};

// The order may be negative, but it must be present. A value without an integer form is tried as a
// double, which must be finite and whole: 3.0 equals its rounded self and passes, 2.5 does not.
bool isValidOrder(const AnyValue* order)
{
    if (!order) return false;
    if (const auto integer = order->intValue())
        return *integer >= -static_cast<std::int64_t>(maximumOrder) &&
               *integer <= static_cast<std::int64_t>(maximumOrder);
    const auto number = order->doubleValue();
    return number && std::isfinite(*number) && std::round(*number) == *number && std::abs(*number) <= maximumOrder;
}

} // namespace

// A key that is not listed here makes isValidVideoRecord refuse the entire record, so a new field
// has to be added here before records may carry it. The views point at string literals, which live
// as long as the program.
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

// The size is part of the type and is repeated in the header's declaration, so adding a category
// means changing both.
const std::array<std::pair<std::string_view, std::string_view>, 5> videoCategoryLabelKeys = {{
    {"ontdekken", "ADMIN.VIDEOS.CATEGORIES.ONTDEKKEN"},
    {"leren", "ADMIN.VIDEOS.CATEGORIES.LEREN"},
    {"inspireren", "ADMIN.VIDEOS.CATEGORIES.INSPIREREN"},
    {"vaardigheden", "ADMIN.VIDEOS.CATEGORIES.VAARDIGHEDEN"},
    {"beheer", "ADMIN.VIDEOS.CATEGORIES.BEHEER"},
}};

// The size counts bytes, not characters, so "é" in UTF-8 uses two of them. Nested maps are not
// entered, which is why the translated fields are passed in separately for each language. An empty
// map passes.
bool textValuesWithinLimit(const AnyValue::Map& map)
{
    return std::all_of(map.begin(), map.end(), [](const auto& member) {
        const std::string* text = member.second.stringValue();
        return !text || text->size() <= maximumTextBytes;
    });
}

// Through the small readers below, a missing field and a field of the wrong type look the same:
// required fields then fail and flags count as not set.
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
    // The returned view points into the record itself, so it holds only while the map is
    // unchanged.
    const auto textAt = [&at](std::string_view key) -> std::string_view {
        const AnyValue* value = at(key);
        const std::string* text = value ? value->stringValue() : nullptr;
        return text ? std::string_view(*text) : std::string_view();
    };
    const auto isTrue = [&at](std::string_view key) {
        const AnyValue* value = at(key);
        // Comparing the optional with true makes an absent boolean count as false.
        return value && value->boolValue() == true;
    };
    const AnyValue* titleValue = at("titel");
    const std::string* title = titleValue ? titleValue->stringValue() : nullptr;
    // Trimming serves the test only: a title of nothing but spaces is refused, while outer spaces
    // in a real title stay in the record.
    if (!title || trimmedText(*title).empty()) return false;
    const std::string_view visibility = textAt("visibility");
    if (visibility != "public" && visibility != "e-learning") return false;
    const std::string_view status = textAt("_nativeStatus");
    if (status != "publish" && status != "review" && status != "draft") return false;
    if (!isValidOrder(at("order"))) return false;
    if (!textValuesWithinLimit(recordMap)) return false;

    // The link's form matters only while the flag is true; otherwise a link left in the record
    // just has to keep to the byte limit.
    if (isTrue("isExterneLink")) {
        const auto address = WebAddress::parse(textAt("link"));
        if (!address || !address->isPlainHTTPS()) return false;
    }

    // A set flag without a form is refused as well, since the form must exist, be a map and pass
    // the survey check.
    if (checkProcessingForm && isTrue("heeftVerwerking")) {
        const AnyValue* form = at("verwerking");
        if (!form || !form->mapValue() || !isValidSurveySchema(*form->mapValue())) return false;
    }

    if (const AnyValue* translations = at("translations"); translations && translations->mapValue()) {
        const AnyValue::Map& byLanguage = *translations->mapValue();
        const bool allMaps = std::all_of(byLanguage.begin(), byLanguage.end(),
                                         [](const auto& member) { return member.second.mapValue() != nullptr; });
        if (allMaps) {
            // Codes are matched exactly, so "nl" passes while "NL" and "en-GB" are refused. One
            // bad language refuses the whole record.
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

// Joins folder and file into one path and tests how that path begins. With file "clip.mp4" and
// folder "tenantDocs/abc/", the path is "tenantDocs/abc/clip.mp4". It passes for tenant "abc" but
// not for "ab", because the compared prefix ends in a slash.
bool isAllowedMediaFile(const AnyValue::Map& recordMap, std::string_view tenant)
{
    // The pointers read below refer to this copy, so it must live until the end of the function.
    const AnyValue record(recordMap);
    const std::string* file = textField(record, "file");
    // The name must be a single piece, so the folder alone decides where the file lies.
    if (!file || file->empty() || file->find_first_of("/\\") != std::string::npos) return false;

    const std::string* folder = textField(record, "storagePath");
    const std::string storagePath = folder ? *folder : "";
    if (storagePath.starts_with('/') || storagePath.find("//") != std::string::npos) return false;

    // A missing folder and an empty one differ: the first falls back to the media folder, the
    // second gives "/clip.mp4", whose empty first piece is refused below.
    std::string_view base = folder ? std::string_view(*folder) : mediaFolder;
    while (base.starts_with('/'))
        base.remove_prefix(1);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    const std::string fullPath = std::string(base) + "/" + *file;
    if (fullPath.find('\\') != std::string::npos) return false;
    // Empty pieces are kept so that they can be refused. Without the ".." test,
    // "openbaar/../other/clip.mp4" would pass the prefix test while pointing outside that folder.
    for (std::string_view piece : split(fullPath, '/', true))
        if (piece.empty() || piece == "." || piece == "..") return false;

    const std::string tenantFolder = "tenantDocs/" + std::string(tenant) + "/";
    return fullPath.starts_with(tenantFolder) || fullPath.starts_with(mediaFolder) || fullPath.starts_with("openbaar/");
}

bool isSafeAbsolutePath(std::string_view path)
{
    // The length counts graphemes, so a letter with combining accents counts once, unlike the byte
    // limit on record texts.
    if (!path.starts_with('/') || DesktopCore::graphemeCount(path) > maximumPathLength) return false;
    if (path.find('\\') != std::string_view::npos) return false;
    // Every byte below 32 is a whole scalar in UTF-8.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) return false;
    // Empty pieces are dropped here, so "/" and "/a//b" pass. Whole pieces are compared, so
    // "/a/../b" is refused but "/a/..b" is not.
    for (std::string_view piece : split(path, '/', false))
        if (piece == "." || piece == "..") return false;
    return true;
}

} // namespace Korvane
