// The house style map of an organisation or school: its keys, checks, preview colours and logo candidates.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The branding map of an organisation or school: its keys and checks, and the colour arithmetic
// behind the light and dark previews. Pure functions; any thread.
namespace Korvane::Admin {

using BrandingMap = DesktopCore::AnyValue::Map;

struct BrandingField {
    std::string_view key;
    // The catalogue key of its label.
    std::string_view label;
};
// The fourteen identity fields in the order the screen lists them.
const std::vector<BrandingField>& brandingFieldTable();
// "color" for a key naming a colour, "url" for "websiteUrl" and the logo keys, else "text".
std::string_view brandingFieldKind(std::string_view key);

// Relative luminance of "#rrggbb" (either case), none for any other text.
std::optional<double> brandingLuminance(std::string_view colour);
double brandingContrast(double a, double b);
// The contrast of two colours, none when either is no "#rrggbb".
std::optional<double> brandingContrast(std::string_view a, std::string_view b);
// The preferred colour when it contrasts 4.5 with the background, else white or black.
std::string readableBrandingColor(std::string_view preferred, std::string_view background);
// The colour when it contrasts 4.5 with the background, else mixed in twenty steps towards white or
// black until it does.
std::string accessibleBrandingColor(std::string_view colour, std::string_view background);
// The own record's trimmed text, else the inherited one's, else the default; colour keys pass over
// values that are no "#rrggbb".
std::string brandingSetting(std::string_view key, std::string_view fallback, const BrandingMap& own,
                            const BrandingMap& inherited);

struct NativeBrandingAppearance {
    std::string title;
    std::string background;
    std::string text;
    std::string primary;
    std::string titleColor;
    std::string accent;
    std::string onAccent;
    std::string warning;
    friend bool operator==(const NativeBrandingAppearance&, const NativeBrandingAppearance&) = default;
};
NativeBrandingAppearance brandingAppearance(const BrandingMap& own, const BrandingMap& inherited, std::string_view fallbackTitle,
                                      bool dark);

// Only the seventeen keys; texts by their key's rule (a title of 200 characters, others 4,096);
// Booleans for the two switches; at most 100 well-formed logo candidates. The empty record passes.
bool brandingRecordValid(const BrandingMap& record);
// The changed keys a save would send: the same rules as a record.
inline bool isValidBrandingPayload(const BrandingMap& payload) { return brandingRecordValid(payload); }

// The candidate list after a logo's preparation: the returned variants join the list (a website
// picture is replaced by them, an uploaded or existing one stays and takes its base variant's
// transparency and warnings); then each id and each (source, treatment) pair is kept once.
DesktopCore::AnyValue::Array mergePreparedLogoCandidates(const DesktopCore::AnyValue::Array& existing,
                                                         const DesktopCore::AnyValue& prepared,
                                                         const DesktopCore::AnyValue::Array& returned);

// The logo rules of the screen's working copy. Each returns the keys it changed (to be marked dirty).
// The list under "logoCandidates" when it is one, else empty.
DesktopCore::AnyValue::Array logoCandidatesOf(const BrandingMap& values);
// The stored light and dark logos joined as "existing" candidates when no candidate has their
// address yet; on load, so the keys are not reported.
void addStoredLogoCandidates(BrandingMap& values);
// A detection's reply: the non-empty identity texts (never the logos), then up to four new website
// candidates from "logoUrls" (else "logoUrl"). "logoCandidates" is always reported.
std::vector<std::string> applyLogoDetection(BrandingMap& values, const BrandingMap& reply);
// The reply's "warnings" texts.
std::vector<std::string> detectionWarnings(const BrandingMap& reply);
// The candidate into the light slot ("light"), the dark one ("dark") or both ("both"); the dark
// slot takes its transparency. A candidate without an address changes nothing.
std::vector<std::string> applyLogoCandidate(BrandingMap& values, const DesktopCore::AnyValue& candidate, std::string_view choice);
// An uploaded logo appended as an "upload" candidate and put into the slot it was meant for.
std::vector<std::string> addUploadedLogo(BrandingMap& values, const std::string& url, std::string_view variant);
// What a preparation names as the candidate's origin: "automatic" counts as "existing".
DesktopCore::AnyValue preparationOrigin(const DesktopCore::AnyValue& candidate);
// The file extension of a downloaded logo by its content type; "png" for any other.
std::string_view logoFileExtension(std::string_view contentType);
inline constexpr std::size_t maximumLogoBytes = 5'242'880;
inline constexpr std::size_t maximumLogoBase64 = 7'340'032;
// A reply's "base64": standard Base64 of 1 to 5 MiB, refused above 7,340,032 characters undecoded.
std::optional<std::string> decodedLogo(const BrandingMap& reply);

// The identity fields emptied, no logo candidates and an opaque dark logo: what a reset sends.
BrandingMap brandingResetPayload();

} // namespace Korvane::Admin
