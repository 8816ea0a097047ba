// Reading a Word package's heading styles and list numbering.

#include "ToolsDocuments/WordStyles.h"

#include "ToolsDocuments/TextTools.h"
#include "ToolsDocuments/XMLElement.h"

namespace ToolsDocuments {

namespace {

// Accepts a null node, so lookups can be chained without testing whether each element exists.
std::optional<std::string> valueOf(pugi::xml_node element)
{
    if (!element) return std::nullopt;
    return attributeValue(element, "val");
}

std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text)
{
    std::int64_t value = 0;
    if (!text || !TextTools::parseInteger(*text, value)) return std::nullopt;
    return value;
}

// Accepts 1 to 9 but caps the result at 6, the deepest Markdown heading: "7" gives 6, while "0"
// and "10" give nothing.
std::optional<std::int64_t> numberedLevel(std::string_view rest)
{
    auto value = wholeNumber(std::string(rest));
    if (!value || *value < 1 || *value > 9) return std::nullopt;
    return std::min<std::int64_t>(*value, 6);
}

// Folds an absent part, a parse error and a document without a root into one null result, since
// callers treat all three as "no information".
std::shared_ptr<pugi::xml_document> parsePart(const ZipArchive& archive, std::string_view path)
{
    auto parsed = readXMLPart(archive, path);
    if (!parsed || !*parsed) return nullptr;
    std::shared_ptr<pugi::xml_document> document = std::move(**parsed);
    if (!rootElement(*document)) return nullptr;
    return document;
}

} // namespace

// The name must already be in lower case, while the id is compared with its case intact. A prefix
// whose remainder is not a valid level falls through to the next test, so an unusable name can
// still be rescued by an id such as "Heading3".
std::optional<std::int64_t> headingLevelFromStyle(const std::string& id, const std::string& name)
{
    if (id == "Title" || name == "title") return 1;
    if (name.starts_with("heading ")) if (auto level = numberedLevel(std::string_view(name).substr(8))) return level;
    if (name.starts_with("kop ")) if (auto level = numberedLevel(std::string_view(name).substr(4))) return level;
    if (id.starts_with("Heading")) if (auto level = numberedLevel(std::string_view(id).substr(7))) return level;
    return std::nullopt;
}

WordStyles readWordStyles(const ZipArchive& archive)
{
    WordStyles styles;
    // The document is stored in the result because numberingByStyle holds node handles into it;
    // freeing it here would leave them dangling.
    styles.document = parsePart(archive, "word/styles.xml");
    if (!styles.document) return styles;
    std::map<std::string, std::string> parents;
    std::map<std::string, std::int64_t> outlineLevels;
    for (pugi::xml_node style : children(rootElement(*styles.document), "style")) {
        // Other style types, such as character and table styles, must not supply headings or lists
        // to paragraphs.
        if (attributeValue(style, "type") != std::optional<std::string>("paragraph")) continue;
        auto id = attributeValue(style, "styleId");
        if (!id) continue;
        std::string name = TextTools::lowercased(valueOf(firstChild(style, "name")).value_or(""));
        if (auto parent = valueOf(firstChild(style, "basedOn"))) parents[*id] = *parent;
        // Recorded before the heading test, so that a heading style's numbering is still there for
        // styles based on it.
        if (pugi::xml_node numPr = descend(style, {"pPr", "numPr"})) styles.numberingByStyle[*id] = numPr;
        if (auto level = headingLevelFromStyle(*id, name)) {
            styles.headingLevels[*id] = *level;
            // A level found from the name or id wins, so the style's outline level isn't
            // consulted.
            continue;
        }
        // Outline levels count from 0 and heading levels from 1, so a stored 0 becomes level 1.
        if (auto outline = wholeNumber(valueOf(descend(style, {"pPr", "outlineLvl"}))); outline && *outline <= 8)
            outlineLevels[*id] = *outline + 1;
    }
    for (const auto& [id, level] : outlineLevels) styles.headingLevels.try_emplace(id, level);
    // A style without a numbering reference takes the one of the style it is based on. Its own
    // reference is never replaced.
    for (const auto& [id, parent] : parents)
        if (!styles.numberingByStyle.contains(id))
            if (auto inherited = styles.numberingByStyle.find(parent); inherited != styles.numberingByStyle.end())
                styles.numberingByStyle[id] = inherited->second;
    return styles;
}

// Resolves each numbering id to its formats per level. Everything kept is copied into strings, so
// unlike the styles document this one can be released on return. The counters start out empty.
WordNumbering readWordNumbering(const ZipArchive& archive)
{
    WordNumbering numbering;
    auto document = parsePart(archive, "word/numbering.xml");
    if (!document) return numbering;
    pugi::xml_node root = rootElement(*document);
    std::map<std::string, std::map<std::int64_t, std::string>> abstracts;
    for (pugi::xml_node abstract : children(root, "abstractNum")) {
        auto id = attributeValue(abstract, "abstractNumId");
        if (!id) continue;
        auto& levels = abstracts[*id];
        for (pugi::xml_node lvl : children(abstract, "lvl")) {
            auto level = wholeNumber(attributeValue(lvl, "ilvl"));
            if (!level) continue;
            // A level without a format counts as "decimal", the same default isOrderedList uses
            // for levels it can't find.
            levels[*level] = valueOf(firstChild(lvl, "numFmt")).value_or("decimal");
        }
    }
    for (pugi::xml_node num : children(root, "num")) {
        auto id = attributeValue(num, "numId");
        if (!id) continue;
        std::map<std::int64_t, std::string> levels;
        if (auto abstractId = valueOf(firstChild(num, "abstractNumId")))
            if (auto found = abstracts.find(*abstractId); found != abstracts.end()) levels = found->second;
        for (pugi::xml_node override : children(num, "lvlOverride")) {
            auto level = wholeNumber(attributeValue(override, "ilvl"));
            if (!level) continue;
            // An override that carries no format, for instance one that only restarts the count,
            // leaves the copied format in place.
            if (auto format = valueOf(descend(override, {"lvl", "numFmt"}))) levels[*level] = *format;
        }
        numbering.formats[*id] = std::move(levels);
    }
    return numbering;
}

// The style decides first, and the paragraph's own outline level counts only when the style gives
// no heading.
std::optional<std::int64_t> paragraphHeadingLevel(const std::optional<std::string>& styleId,
                                                  const std::optional<std::string>& outlineLevel,
                                                  const std::map<std::string, std::int64_t>& headingLevels)
{
    if (styleId) {
        if (auto found = headingLevels.find(*styleId); found != headingLevels.end()) return found->second;
        // Covers style ids missing from the styles part, or a package without one. With an empty
        // name only the tests on the id can match.
        if (auto level = headingLevelFromStyle(*styleId, "")) return level;
    }
    // Outline 2 gives heading 3, and 5 through 8 all give 6. Larger values, such as the 9 used for
    // body text, make no heading.
    if (auto outline = wholeNumber(outlineLevel); outline && *outline <= 8) return std::min<std::int64_t>(*outline, 5) + 1;
    return std::nullopt;
}

bool isOrderedList(const std::string& numberingId, std::int64_t level,
                   const std::map<std::string, std::map<std::int64_t, std::string>>& formats)
{
    std::string format = "decimal";
    if (auto id = formats.find(numberingId); id != formats.end())
        if (auto found = id->second.find(level); found != id->second.end()) format = found->second;
    // Every format other than these two counts as ordered, including letters and Roman numerals.
    return format != "bullet" && format != "none";
}

// Returns the zero-based index of the next item and advances the counter. Each numbering id counts
// separately, so a list resumes its count after ordinary paragraphs in between.
std::int64_t nextListIndex(const std::string& numberingId, std::int64_t level,
                           std::map<std::string, std::map<std::int64_t, std::int64_t>>& counters)
{
    auto& levels = counters[numberingId];
    std::int64_t current = levels.contains(level) ? levels[level] : 0;
    levels[level] = current + 1;
    // Forgetting the deeper levels makes a sublist restart under each new parent. Items at levels
    // 0, 0, 1, 1, 0, 1 get indexes 0, 1, 0, 1, 2, 0.
    levels.erase(levels.upper_bound(level), levels.end());
    return current;
}

// Finds the paragraph's numbering and takes its next index. Each successful call changes the
// counters, so call it exactly once per list paragraph, in document order.
std::optional<ListPosition> paragraphListPosition(pugi::xml_node pPr, const std::optional<std::string>& styleId,
                                                  const WordStyles& styles, WordNumbering& numbering)
{
    pugi::xml_node reference = pPr ? firstChild(pPr, "numPr") : pugi::xml_node();
    // The style's reference is used only if the paragraph has none of its own.
    if (!reference && styleId)
        if (auto found = styles.numberingByStyle.find(*styleId); found != styles.numberingByStyle.end()) reference = found->second;
    if (!reference) return std::nullopt;
    auto id = valueOf(firstChild(reference, "numId"));
    // Id 0 switches numbering off. Because a paragraph's own reference is looked up first, it can
    // in this way cancel a list inherited from its style.
    if (!id || *id == "0") return std::nullopt;
    // A missing or unreadable level means the outermost one.
    std::int64_t level = wholeNumber(valueOf(firstChild(reference, "ilvl")).value_or("0")).value_or(0);
    ListPosition position;
    position.depth = level;
    position.ordered = isOrderedList(*id, level, numbering.formats);
    position.index = nextListIndex(*id, level, numbering.counters);
    return position;
}

} // namespace ToolsDocuments
