// Resolving fonts, colours and links while styled text is built run by run.

#include "ToolsOffice/AttributedDocument.h"

#include "ToolsOffice/DocumentStyle.h"

#include "ImageCodecs/ImageCodecs.h"
#include "ToolsDocuments/TextRecognition.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace ToolsOffice {

namespace {

// Turns loose style wishes, such as a font name, hex colours and a link, into concrete text
// attributes and stores them with the text as runs. Attributes are resolved at the moment text is
// appended, so the base font has to be set before the text that should use it. Font checks go
// through one cache shared by the whole process and guarded by a mutex. The block and image
// helpers change no document: they return values for the caller to attach or append.
constexpr RGBAColor defaultTextColor{0.2, 0.25, 0.32, 1};
constexpr std::string_view linkColor = "1565C0";

// Takes the digits alone: "1565C0" passes, while "#1565C0" and the short form "FFF" do not.
bool isSixHexDigits(std::string_view text)
{
    return text.size() == 6 && std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    // The characters pass as unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Debian ships metric-compatible stand-ins for the common Office and PostScript families.
std::string_view metricAlias(std::string_view loweredFamily)
{
    static const std::map<std::string, std::string, std::less<>> aliases{
        {"helvetica", "Liberation Sans"},    {"arial", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},  {"courier", "Liberation Mono"},
        {"calibri", "Carlito"},              {"cambria", "Caladea"},
    };
    auto found = aliases.find(loweredFamily);
    // The view points into the static map, so it stays valid after the return. The map's keys are
    // lower case and the search is exact, so the caller must pass a lowered name.
    return found == aliases.end() ? std::string_view{} : std::string_view(found->second);
}

bool fontconfigHasFamily(const std::string& family)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // FcFontList returns just the installed fonts that fit the pattern. A best-match query would
    // give a substitute for an unknown family as well and so could not answer this question.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Asks for a scheme before the first colon: "mailto:x" passes, "docs/page" has no colon, and
// "1a:b" does not start with a letter. Spaces, control characters, quotes and angle brackets
// anywhere rule the text out.
bool isURL(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (auto c : text.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return std::ranges::none_of(text, [](unsigned char c) { return c <= ' ' || c == '"' || c == '<' || c == '>'; });
}

} // namespace

// Answers are kept under the lowered name for the life of the process, so "Arial" and "arial"
// share one entry and a font installed later does not change an answer already given. The lock is
// held during the fontconfig query, so each name is looked up once.
bool fontFamilyAvailable(std::string_view family)
{
    static std::mutex mutex;
    static std::map<std::string, bool, std::less<>> known;
    const std::string key = lowered(family);
    std::scoped_lock lock(mutex);
    if (auto found = known.find(key); found != known.end()) return found->second;
    bool available = !key.empty() && fontconfigHasFamily(std::string(family));
    if (!available) {
        auto alias = metricAlias(key);
        available = !alias.empty() && fontconfigHasFamily(std::string(alias));
    }
    known.emplace(key, available);
    return available;
}

// Returns the name that was asked for even when just its alias is installed: with Carlito present
// and Calibri absent, the answer is still "Calibri". The last resorts "Monospace" and "Sans" are
// generic fontconfig names and are returned without a check.
std::string AttributedDocument::resolvedFamily(const std::optional<std::string>& name, bool monospace)
{
    if (monospace) return fontFamilyAvailable("Courier New") ? "Courier New" : "Monospace";
    if (name && fontFamilyAvailable(*name)) return *name;
    if (fontFamilyAvailable("Helvetica")) return "Helvetica";
    return "Sans";
}

AttributedDocument::Font AttributedDocument::font(const std::optional<std::string>& name, bool bold, bool italic,
                                                  bool monospace, double size)
{
    return {resolvedFamily(name, monospace), size, bold, italic};
}

TextAttributes AttributedDocument::Font::attributes() const
{
    TextAttributes result;
    result.fontFamily = family;
    result.fontSize = size;
    result.bold = bold;
    result.italic = italic;
    return result;
}

// A missing or malformed colour falls back to the default text colour, with the requested alpha
// still applied. Channels are scaled from 0–255 to 0–1, so 128 becomes about 0.502.
RGBAColor AttributedDocument::color(const std::optional<std::string>& hex, double alpha)
{
    if (!hex || !isSixHexDigits(*hex)) return {defaultTextColor.red, defaultTextColor.green, defaultTextColor.blue, alpha};
    const auto rgb = hexColorValue(*hex);
    return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, alpha};
}

TextAttributes AttributedDocument::attributes(const RunStyle& style, const ParagraphStyle& paragraph) const
{
    TextAttributes result = font(font_, style.bold, style.italic, style.monospace, style.size).attributes();
    // A link's colour takes precedence over the run's own colour.
    result.foreground = style.link ? color(std::string(linkColor)) : color(style.color);
    result.paragraph = std::make_shared<const ParagraphStyle>(paragraph);
    result.strikethrough = style.strike;
    result.underline = style.underline || style.link.has_value();
    if (style.background) result.background = color(style.background);
    // Text that is no URL gets no link target, though it keeps the link's colour and underline.
    if (style.link && isURL(*style.link)) result.link = style.link;
    // Superscript wins when both flags are set. At size 11 the text rises by 3.63, or sinks by 2.2
    // for a subscript.
    if (style.superscript) result.baselineOffset = 0.33 * style.size;
    else if (style.subscript) result.baselineOffset = -0.2 * style.size;
    return result;
}

void AttributedDocument::append(std::string_view text, const RunStyle& style, const ParagraphStyle& paragraph)
{
    if (text.empty()) return;
    append(Run{std::string(text), attributes(style, paragraph), std::nullopt});
}

void AttributedDocument::append(Run run)
{
    // The length counts UTF-8 bytes, not characters, and must be taken before the run is moved
    // away.
    length_ += run.text.size();
    runs_.push_back(std::move(run));
}

void AttributedDocument::appendPageBreak()
{
    TextAttributes attributes = font(font_, false, false, false, 4).attributes();
    attributes.foreground = defaultTextColor;
    attributes.paragraph = std::make_shared<const ParagraphStyle>();
    append(Run{"\f", std::move(attributes), std::nullopt});
}

TextBlock AttributedDocument::ruleBlock(std::string_view hex, double borderWidth, double bottomPadding)
{
    TextBlock block;
    block.kind = TextBlock::Kind::rule;
    block.border = color(std::string(hex));
    block.borderWidth = borderWidth;
    block.paddingBottom = bottomPadding;
    return block;
}

TextBlock AttributedDocument::calloutBlock(std::string_view backgroundHex, std::string_view accentHex)
{
    TextBlock block;
    block.kind = TextBlock::Kind::callout;
    block.background = color(std::string(backgroundHex));
    block.border = color(std::string(accentHex));
    block.borderWidth = 3;
    block.paddingTop = block.paddingBottom = block.paddingLeft = block.paddingRight = 8;
    block.marginTop = block.marginBottom = 4;
    return block;
}

TextBlock AttributedDocument::shadedBlock(std::string_view backgroundHex)
{
    TextBlock block;
    block.kind = TextBlock::Kind::shaded;
    block.background = color(std::string(backgroundHex));
    block.paddingTop = block.paddingBottom = block.paddingLeft = block.paddingRight = 4;
    return block;
}

std::optional<AttributedDocument::Run> AttributedDocument::imageAttachment(std::string data, double width, double height,
                                                                           const ParagraphStyle& paragraph)
{
    // Input under 12 bytes is turned away before the codecs are asked for. The codecs may also be
    // null, in which case no picture is accepted.
    const auto* codecs = data.size() < 12 ? nullptr : ToolsDocuments::imageCodecs();
    const auto header = codecs ? codecs->header(data) : std::nullopt;
    // Just the header is read here, not the pixels. Its size serves as a check alone; the run is
    // drawn at the width and height the caller gave.
    if (!header || header->width <= 0 || header->height <= 0) return std::nullopt;
    TextAttributes attributes;
    attributes.paragraph = std::make_shared<const ParagraphStyle>(paragraph);
    attributes.fontSize = 11;
    // These bytes are U+FFFC, the object replacement character, which holds the picture's place in
    // the text and adds three to the document's length.
    return Run{"\xEF\xBF\xBC", std::move(attributes),
               ImageAttachment{std::make_shared<const std::string>(std::move(data)), width, height}};
}

} // namespace ToolsOffice
