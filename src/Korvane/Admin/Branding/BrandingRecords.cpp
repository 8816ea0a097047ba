// The house style map's keys, checks, colour arithmetic and logo candidates.

#include "Korvane/Admin/Branding/BrandingRecords.h"

#include "Korvane/Admin/Records/AdminRecords.h"

#include <QByteArray>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The least contrast ratio readableBrandingColor and accessibleBrandingColor accept. For any
// background, white or black reaches at least about 4.58 (the square root of 21), so one of the
// two always passes. A threshold above that would break this guarantee.
constexpr double enoughContrast = 4.5;

// The cast to unsigned char is needed because isxdigit is undefined for negative values, which the
// bytes of non-ASCII text can be. The short form "#fff" is refused for its length.
bool isHexColour(std::string_view text)
{
    return text.size() == 7 && text.front() == '#'
           && std::ranges::all_of(text.substr(1), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}
// A parse failure is not reported and leaves 0, so the caller must have checked the digits, as
// brandingLuminance does. "1976d2" gives 0x1976d2.
std::uint32_t hexNumber(std::string_view digits)
{
    std::uint32_t number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return number;
}
// The sRGB curve undone for one component of 0 to 255, giving 0 to 1. Dark components take the
// straight part: 10 / 255 is 0.039, below 0.04045, so it is divided by 12.92.
double linear(std::uint32_t component)
{
    const double s = component / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
// User-perceived characters, as the limits count them.
std::size_t perceivedLength(std::string_view text)
{
    const auto string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Each step moves to the end of the next grapheme and gives -1 after the last, so a letter
    // followed by a combining accent counts once and an empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}
// A null pointer or a value that is no text is simply not allowed, so callers can pass the result
// of a lookup unchecked.
bool oneOf(const AnyValue* value, std::initializer_list<std::string_view> allowed)
{
    const auto* text = value ? value->stringValue() : nullptr;
    return text && std::ranges::find(allowed, std::string_view(*text)) != allowed.end();
}
// Empty text fails as well as text that is too long, and a null pointer is accepted as input.
// candidateValid relies on this before it dereferences the address.
bool textOfLength(const AnyValue* value, std::size_t most)
{
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text || text->empty()) return false;
    return perceivedLength(*text) <= most;
}
// Checks the fields the logo functions below depend on. "transparent" and "sourceUrl" are not
// checked here, so their readers handle a missing or wrongly typed value themselves.
bool candidateValid(const AnyValue& candidate)
{
    const auto* fields = candidate.mapValue();
    if (!fields || fields->empty()) return false;
    const auto* id = candidate["id"];
    const auto* url = candidate["url"];
    if (!textOfLength(id, 4096) || !textOfLength(url, 4096)) return false;
    if (!configValueIsValid(*url->stringValue(), "url", "url")) return false;
    if (!oneOf(candidate["origin"], {"website", "upload", "existing", "automatic"})) return false;
    if (!oneOf(candidate["treatment"], {"original", "transparent", "dark"})) return false;
    const auto* warnings = candidate["warnings"];
    // The list has to be present but may be empty, which is why newCandidate writes an empty one.
    if (!warnings || !warnings->arrayValue()) return false;
    return std::ranges::all_of(*warnings->arrayValue(), [](const AnyValue& warning) {
        return oneOf(&warning, {"review", "complex", "small", "empty", "light", "dark"});
    });
}
// Only the key is lowered, so the part must be given in lower case: "color" is found in
// "primaryColor".
bool lowerContains(std::string_view key, std::string_view part)
{
    std::string lower(key);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(part) != std::string::npos;
}
std::string trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

// Built once on first use and shared afterwards. A row added here is also accepted by
// brandingRecordValid, emptied by brandingResetPayload and, unless its key starts with "logo",
// taken over by applyLogoDetection. The spelling of the key decides its kind, so a colour field
// must have "color" in its name.
const std::vector<BrandingField>& brandingFieldTable()
{
    static const std::vector<BrandingField> fields{
        {"websiteUrl", "BRANDING.WEBSITE_LABEL"},
        {"title", "BRANDING.TITLE_LABEL"},
        {"primaryColor", "BRANDING.PRIMARY_COLOR"},
        {"primaryColorLightTheme", "BRANDING.PRIMARY_LIGHT"},
        {"primaryColorDarkTheme", "BRANDING.PRIMARY_DARK"},
        {"textColorLightTheme", "BRANDING.TEXT_LIGHT"},
        {"textColorDarkTheme", "BRANDING.TEXT_DARK"},
        {"secondaryColor", "BRANDING.SECONDARY_COLOR"},
        {"tertiaryColor", "BRANDING.TERTIARY_COLOR"},
        {"lightBackgroundAccentColor", "BRANDING.ACCENT_COLOR"},
        {"titleColorLightTheme", "BRANDING.TITLE_COLOR_LIGHT_THEME"},
        {"titleColorDarkTheme", "BRANDING.TITLE_COLOR_DARK_THEME"},
        {"logoLightBackground", "BRANDING.LOGO_LIGHT_BG"},
        {"logoDarkBackground", "BRANDING.LOGO_DARK_BG"}};
    return fields;
}

std::string_view brandingFieldKind(std::string_view key)
{
    // Tested first, so any key naming a colour is a colour whatever it starts with;
    // "lightBackgroundAccentColor" ends here, "logoLightBackground" at the next test.
    if (lowerContains(key, "color")) return "color";
    if (key == "websiteUrl" || key.starts_with("logo")) return "url";
    return "text";
}

std::optional<double> brandingLuminance(std::string_view colour)
{
    if (!isHexColour(colour)) return std::nullopt;
    const auto number = hexNumber(colour.substr(1));
    // Shifts and masks take red, green and blue out of the number: 0x1976d2 gives 0x19, 0x76 and
    // 0xd2. The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * linear((number >> 16) & 0xff) + 0.7152 * linear((number >> 8) & 0xff) + 0.0722 * linear(number & 0xff);
}

// Takes luminances, in either order. The 0.05 keeps the divisor above zero and bounds the result:
// white on black is 1.05 / 0.05 = 21, two equal colours give 1.
double brandingContrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

std::optional<double> brandingContrast(std::string_view a, std::string_view b)
{
    const auto first = brandingLuminance(a);
    const auto second = brandingLuminance(b);
    // Tests whether the optionals hold a value, not the value itself: black has luminance 0 and
    // must still count as a colour.
    if (!first || !second) return std::nullopt;
    return brandingContrast(*first, *second);
}

// The preferred text is returned as spelled, and only when both colours are readable and far
// enough apart. Otherwise the background alone decides: below a luminance of about 0.179 white
// contrasts more, above it black.
std::string readableBrandingColor(std::string_view preferred, std::string_view background)
{
    if (const auto contrast = brandingContrast(preferred, background); contrast && *contrast >= enoughContrast)
        return std::string(preferred);
    const auto behind = brandingLuminance(background);
    // Without a readable background there is nothing to compare with, so white is the fixed
    // answer.
    if (!behind) return "#ffffff";
    // A tie gives white.
    return brandingContrast(1.0, *behind) >= brandingContrast(0.0, *behind) ? "#ffffff" : "#000000";
}

// Keeps the hue recognisable by taking the first mix that passes. "#1976d2" on "#dadada" has a
// contrast of about 3.3, so it moves towards black: step 3 gives about 4.3, step 4 gives "#145ea8"
// with about 4.7 and is returned.
std::string accessibleBrandingColor(std::string_view colour, std::string_view background)
{
    auto digits = colour.empty() ? std::string_view() : colour.substr(1);
    // from_chars accepts no leading plus sign, so it is removed before parsing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t number = 0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, number, 16);
    // Digits left over, no digits or a number too large for 32 bits leave nothing to mix from; the
    // answer is then black or white, whichever suits the background.
    if (digits.empty() || failure != std::errc() || stop != end) return readableBrandingColor("#000000", background);
    if (const auto contrast = brandingContrast(colour, background); contrast && *contrast >= enoughContrast)
        return std::string(colour);
    // The colour itself has already failed the contrast test, so this call can only answer white
    // or black, which sets the direction of the mix.
    const double target = readableBrandingColor(colour, background) == "#ffffff" ? 255.0 : 0.0;
    const double components[3]{double((number >> 16) & 0xff), double((number >> 8) & 0xff), double(number & 0xff)};
    for (int step = 1; step <= 20; ++step) {
        // Room for "#", six digits and the closing null. Each mixed value lies between its
        // component and the target, so it stays within 0 to 255 and prints as two digits.
        char mixed[8];
        int values[3];
        for (int index = 0; index < 3; ++index)
            values[index] = static_cast<int>(std::round((target - components[index]) * step / 20.0 + components[index]));
        std::snprintf(mixed, sizeof mixed, "#%02x%02x%02x", values[0], values[1], values[2]);
        if (const auto contrast = brandingContrast(mixed, background); contrast && *contrast >= enoughContrast) return mixed;
    }
    // Step 20 is the target itself, which passes on every readable background. This is reached
    // only when the background is no "#rrggbb", and the target is then white.
    return target == 255.0 ? "#ffffff" : "#000000";
}

// Falls through per key, not per record: a school can set its own title and still inherit every
// colour.
std::string brandingSetting(std::string_view key, std::string_view fallback, const BrandingMap& own, const BrandingMap& inherited)
{
    const bool colour = lowerContains(key, "color");
    for (const auto* record : {&own, &inherited}) {
        const auto found = record->find(key);
        if (found == record->end() || !found->second.stringValue()) continue;
        auto value = trimmed(*found->second.stringValue());
        // An empty or blank text counts as not set, so the emptied fields of brandingResetPayload
        // uncover the inherited value again. A bad colour in the own record likewise does not hide
        // a good inherited one.
        if (value.empty() || (colour && !brandingLuminance(value))) continue;
        return value;
    }
    return std::string(fallback);
}

// Resolves each colour through brandingSetting, then adjusts the ones that need contrast. The
// accent comes first because it is the light preview's background and the dark preview's default
// title colour.
NativeBrandingAppearance brandingAppearance(const BrandingMap& own, const BrandingMap& inherited, std::string_view fallbackTitle, bool dark)
{
    const auto setting = [&](std::string_view key, std::string_view fallback) { return brandingSetting(key, fallback, own, inherited); };
    // Primary and warning colours are fitted to this grey, not to the preview's background.
    const std::string_view mixBase = dark ? "#393939" : "#dadada";
    NativeBrandingAppearance look;
    look.accent = setting("lightBackgroundAccentColor", "#e3f2fd");
    look.background = dark ? "#131313" : look.accent;
    look.primary = setting(dark ? "primaryColorDarkTheme" : "primaryColorLightTheme", "");
    // Reached when neither record has a usable primary colour for this theme. A theme colour that
    // was set is shown unchanged; only the general one is shifted for contrast.
    if (look.primary.empty()) look.primary = accessibleBrandingColor(setting("primaryColor", "#1976d2"), mixBase);
    const auto tertiary = setting("tertiaryColor", "#0d47a1");
    look.titleColor = readableBrandingColor(dark ? setting("titleColorDarkTheme", look.accent) : setting("titleColorLightTheme", tertiary),
                                            look.background);
    look.title = setting("title", fallbackTitle);
    look.text = dark ? setting("textColorDarkTheme", "#e2e2e2") : setting("textColorLightTheme", "#1b1b1b");
    look.onAccent = readableBrandingColor(tertiary, look.accent);
    look.warning = accessibleBrandingColor(setting("secondaryColor", "#d32f2f"), mixBase);
    return look;
}

// The first pass looks at keys alone, so in the second pass every key that is not one of the three
// special ones is known to be an identity field and must hold text.
bool brandingRecordValid(const BrandingMap& record)
{
    const auto& table = brandingFieldTable();
    for (const auto& [key, value] : record) {
        const bool identity = std::ranges::any_of(table, [&](const BrandingField& field) { return field.key == key; });
        if (!identity && key != "allowSchoolBranding" && key != "logoDarkBackgroundTransparent" && key != "logoCandidates")
            return false;
    }
    for (const auto& [key, value] : record) {
        if (key == "allowSchoolBranding" || key == "logoDarkBackgroundTransparent") {
            // boolValue() gives an optional, so this refuses values that are no Boolean; a stored
            // false passes.
            if (!value.boolValue()) return false;
            continue;
        }
        if (key == "logoCandidates") {
            const auto* candidates = value.arrayValue();
            if (!candidates || candidates->size() > 100 || !std::ranges::all_of(*candidates, candidateValid)) return false;
            continue;
        }
        const auto* text = value.stringValue();
        if (!text || perceivedLength(*text) > (key == "title" ? 200u : 4096u)) return false;
        if (!configValueIsValid(*text, brandingFieldKind(key), brandingFieldKind(key))) return false;
    }
    return true;
}

namespace {

// Missing and non-text members both give none, which differs from an empty text. Comparing the
// result with a literal is therefore false when the member is absent.
std::optional<std::string> textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->stringValue() ? std::optional<std::string>(*member->stringValue()) : std::nullopt;
}
// The address a picture was derived from; a candidate without "sourceUrl" is its own source.
std::string sourceOf(const AnyValue& candidate)
{
    if (auto source = textAt(candidate, "sourceUrl")) return *source;
    return textAt(candidate, "url").value_or("");
}

} // namespace

// Works in three steps: refresh the prepared candidate, add the returned variants, then remove
// duplicates. The inputs stay untouched. Existing entries come before returned ones and the first
// of a duplicate wins, so the order of these steps decides what survives.
AnyValue::Array mergePreparedLogoCandidates(const AnyValue::Array& existing, const AnyValue& prepared, const AnyValue::Array& returned)
{
    const auto preparedSource = sourceOf(prepared);
    const auto preparedURL = textAt(prepared, "url");
    const bool fromWebsite = textAt(prepared, "origin") == "website";
    const auto preparedID = textAt(prepared, "id");
    const auto isOriginal = [](const AnyValue& candidate) { return textAt(candidate, "treatment") == "original"; };
    // The returned variant with treatment "original" describes the prepared picture itself.
    // Without one, the existing candidate is neither updated nor removed.
    const auto base = std::ranges::find_if(returned, isOriginal);
    const bool hasBase = base != returned.end();
    // Two missing ids count as the same picture.
    const auto isPrepared = [&](const AnyValue& candidate) { return textAt(candidate, "id") == preparedID; };

    AnyValue::Array merged;
    for (auto candidate : existing) {
        if (hasBase && isPrepared(candidate) && candidate.mapValue()) {
            auto& fields = *candidate.mapValue();
            if (const auto* transparent = (*base)["transparent"]) fields.insert_or_assign("transparent", *transparent);
            else fields.erase("transparent");
            // The set joins both lists without repeats and in alphabetical order: "small" with
            // "light" and "small" gives "light", "small". It is filled before the candidate's own
            // list is overwritten.
            std::set<std::string> warnings;
            for (const AnyValue* from : std::initializer_list<const AnyValue*>{&candidate, &*base})
                if (const auto* list = (*from)["warnings"]; list && list->arrayValue())
                    for (const auto& warning : *list->arrayValue())
                        if (warning.stringValue()) warnings.insert(*warning.stringValue());
            AnyValue::Array sorted(warnings.begin(), warnings.end());
            fields.insert_or_assign("warnings", AnyValue(std::move(sorted)));
        }
        merged.push_back(std::move(candidate));
    }
    if (fromWebsite) {
        // The website picture gives way to its variants.
        if (hasBase) std::erase_if(merged, isPrepared);
        merged.insert(merged.end(), returned.begin(), returned.end());
    } else {
        // The base variant is left out because the uploaded or existing picture stays in the list
        // and has already taken over its details.
        for (const auto& candidate : returned)
            if (!isOriginal(candidate)) merged.push_back(candidate);
    }

    // A candidate without a text id is dropped. Id and pair are recorded only for candidates that
    // are kept, so a rejected one cannot push out a later one.
    AnyValue::Array kept;
    std::set<std::string> ids;
    std::set<std::pair<std::string, std::string>> pairs;
    for (auto& candidate : merged) {
        const auto id = textAt(candidate, "id");
        if (!id || ids.contains(*id)) continue;
        auto source = sourceOf(candidate);
        // The prepared picture and its variants share one source.
        if (preparedURL && source == *preparedURL) source = preparedSource;
        auto pair = std::pair{std::move(source), textAt(candidate, "treatment").value_or("")};
        if (pairs.contains(pair)) continue;
        ids.insert(*id);
        pairs.insert(std::move(pair));
        kept.push_back(std::move(candidate));
    }
    return kept;
}

// Returns a copy without the entries that are no maps. Callers change the copy and must store it
// back under "logoCandidates".
AnyValue::Array logoCandidatesOf(const BrandingMap& values)
{
    const auto found = values.find("logoCandidates");
    if (found == values.end() || !found->second.arrayValue()) return {};
    AnyValue::Array list;
    for (const auto& entry : *found->second.arrayValue())
        if (entry.mapValue()) list.push_back(entry);
    return list;
}

namespace {

std::string textIn(const BrandingMap& values, std::string_view key)
{
    const auto found = values.find(key);
    return found != values.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}
bool hasCandidate(const AnyValue::Array& list, std::string_view url)
{
    return std::ranges::any_of(list, [&](const AnyValue& candidate) { return textAt(candidate, "url") == url; });
}
// The address doubles as the id, so the same picture added twice is recognised by the id check in
// mergePreparedLogoCandidates.
AnyValue newCandidate(const std::string& url, std::string_view origin, bool withSource)
{
    AnyValue::Map candidate{{"id", AnyValue(url)}, {"url", AnyValue(url)}, {"origin", AnyValue(std::string(origin))},
                            {"treatment", AnyValue("original")}, {"warnings", AnyValue(AnyValue::Array{})}};
    if (withSource) candidate.insert_or_assign("sourceUrl", AnyValue(url));
    return AnyValue(std::move(candidate));
}

} // namespace

void addStoredLogoCandidates(BrandingMap& values)
{
    auto list = logoCandidatesOf(values);
    for (const auto* key : {"logoLightBackground", "logoDarkBackground"}) {
        const auto url = textIn(values, key);
        // The list is searched again for the second slot, so one address used for both backgrounds
        // is added once.
        if (!url.empty() && !hasCandidate(list, url)) list.push_back(newCandidate(url, "existing", false));
    }
    values.insert_or_assign("logoCandidates", AnyValue(std::move(list)));
}

std::vector<std::string> applyLogoDetection(BrandingMap& values, const BrandingMap& reply)
{
    std::vector<std::string> changed;
    for (const auto& field : brandingFieldTable()) {
        if (field.key.starts_with("logo")) continue;
        const auto value = textIn(reply, field.key);
        // An empty or missing text in the reply leaves the present value alone, so a partial
        // detection erases nothing.
        if (value.empty()) continue;
        values.insert_or_assign(std::string(field.key), AnyValue(value));
        changed.emplace_back(field.key);
    }
    std::vector<std::string> addresses;
    const auto listed = reply.find("logoUrls");
    // An array under "logoUrls" settles the choice even when it is empty; "logoUrl" is read only
    // when there is no such array.
    if (listed != reply.end() && listed->second.arrayValue()) {
        for (const auto& url : *listed->second.arrayValue())
            if (url.stringValue()) addresses.push_back(*url.stringValue());
    } else if (const auto one = reply.find("logoUrl"); one != reply.end() && one->second.stringValue()) {
        addresses.push_back(*one->second.stringValue());
    }
    // A website lists many pictures; only its first four are worth proposing.
    if (addresses.size() > 4) addresses.resize(4);
    auto list = logoCandidatesOf(values);
    for (const auto& url : addresses)
        if (!hasCandidate(list, url)) list.push_back(newCandidate(url, "website", true));
    values.insert_or_assign("logoCandidates", AnyValue(std::move(list)));
    changed.emplace_back("logoCandidates");
    return changed;
}

std::vector<std::string> detectionWarnings(const BrandingMap& reply)
{
    std::vector<std::string> warnings;
    const auto found = reply.find("warnings");
    if (found != reply.end() && found->second.arrayValue())
        for (const auto& warning : *found->second.arrayValue())
            if (warning.stringValue()) warnings.push_back(*warning.stringValue());
    return warnings;
}

// Any choice other than "light" or "dark" fills both slots.
std::vector<std::string> applyLogoCandidate(BrandingMap& values, const AnyValue& candidate, std::string_view choice)
{
    const auto url = textAt(candidate, "url");
    if (!url) return {};
    std::vector<std::string> changed;
    if (choice != "dark") {
        values.insert_or_assign("logoLightBackground", AnyValue(*url));
        changed.emplace_back("logoLightBackground");
    }
    if (choice != "light") {
        const auto* transparent = candidate["transparent"];
        values.insert_or_assign("logoDarkBackground", AnyValue(*url));
        // Written together with the address, so the flag of the previous logo cannot linger; a
        // missing or non-Boolean value counts as opaque.
        values.insert_or_assign("logoDarkBackgroundTransparent", AnyValue(transparent && transparent->boolValue().value_or(false)));
        changed.emplace_back("logoDarkBackground");
        changed.emplace_back("logoDarkBackgroundTransparent");
    }
    return changed;
}

// Any variant other than "dark" goes to the light slot. The new candidate has no "transparent"
// field, so a dark upload starts as opaque.
std::vector<std::string> addUploadedLogo(BrandingMap& values, const std::string& url, std::string_view variant)
{
    auto list = logoCandidatesOf(values);
    const auto candidate = newCandidate(url, "upload", false);
    list.push_back(candidate);
    values.insert_or_assign("logoCandidates", AnyValue(std::move(list)));
    auto changed = applyLogoCandidate(values, candidate, variant == "dark" ? "dark" : "light");
    changed.insert(changed.begin(), "logoCandidates");
    return changed;
}

// A missing origin counts as "existing" too; every other value is passed on unchanged.
AnyValue preparationOrigin(const AnyValue& candidate)
{
    const auto* origin = candidate["origin"];
    if (!origin || (origin->stringValue() && *origin->stringValue() == "automatic")) return AnyValue("existing");
    return *origin;
}

std::string_view logoFileExtension(std::string_view contentType)
{
    if (contentType == "image/jpeg") return "jpg";
    if (contentType == "image/svg+xml") return "svg";
    if (contentType == "image/webp") return "webp";
    return "png";
}

std::optional<std::string> decodedLogo(const BrandingMap& reply)
{
    const auto found = reply.find("base64");
    // The length is checked before decoding, so an oversized reply costs no decoding memory. Five
    // MiB take 6,990,508 Base64 characters, which fits under this limit; the exact size is checked
    // after decoding.
    if (found == reply.end() || !found->second.stringValue() || found->second.stringValue()->size() > maximumLogoBase64) return std::nullopt;
    const auto& encoded = *found->second.stringValue();
    // fromRawData does not copy the text, so the reply must stay alive during the call. The abort
    // option makes a stray character fail the whole decoding; by default Qt would skip it.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || std::size_t(decoded.decoded.size()) > maximumLogoBytes) return std::nullopt;
    return decoded.decoded.toStdString();
}

// "allowSchoolBranding" is not in the payload, and writeBranding leaves keys outside it as stored,
// so a reset keeps that permission.
BrandingMap brandingResetPayload()
{
    BrandingMap payload;
    for (const auto& field : brandingFieldTable()) payload.insert_or_assign(std::string(field.key), AnyValue(""));
    payload.insert_or_assign("logoCandidates", AnyValue(AnyValue::Array{}));
    payload.insert_or_assign("logoDarkBackgroundTransparent", AnyValue(false));
    return payload;
}

} // namespace Korvane::Admin
