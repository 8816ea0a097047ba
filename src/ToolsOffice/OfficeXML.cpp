// Escaping, parsing and walking Office XML parts, and resolving their paths and relationships.

#include "ToolsOffice/OfficeXML.h"

#include "DesktopCore/UnicodeText.h"
#include "ToolsDocuments/XMLElement.h"

#include <functional>

namespace ToolsOffice {

namespace {

// Decodes one scalar of well-formed UTF-8.
char32_t nextScalar(std::string_view text, std::size_t i, std::size_t& length)
{
    // The lead byte alone gives the length. Continuation bytes are not checked here, which is why
    // the text has to be repaired before it is read.
    const auto byte = static_cast<unsigned char>(text[i]);
    length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text counts as one byte, so the loop below never reads
    // past the end.
    if (i + length > text.size()) length = 1;
    if (length == 1) return byte;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t value = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return value;
}

// Splits on slashes and drops empty pieces, so "a//b/" gives "a" and "b", and an empty path gives
// none. The views point into `path`, whose characters must outlive them.
std::vector<std::string_view> pieces(std::string_view path)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) result.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// "word/document.xml" gives "word"; a part at the package root gives an empty folder.
std::string_view folderOf(std::string_view part)
{
    auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash);
}

std::string joined(const std::vector<std::string_view>& parts)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += '/';
        result += parts[i];
    }
    return result;
}

} // namespace

// Escapes both kinds of quote as well, so the result fits an attribute value in either quoting
// style.
std::string xmlEscaped(std::string_view input)
{
    // Ill-formed bytes become U+FFFD first: one stray byte would make the whole part unreadable.
    const std::string text = DesktopCore::repairedUTF8(input);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t scalar = nextScalar(text, i, length);
        switch (scalar) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\'': result += "&apos;"; break;
        default:
            // This break leaves the switch before the append, while `i` still advances past the
            // scalar, so a forbidden character such as U+000B vanishes without a replacement. Tab,
            // line feed and carriage return pass through.
            if ((scalar < 0x20 && scalar != 0x09 && scalar != 0x0A && scalar != 0x0D) || scalar == 0xFFFE ||
                scalar == 0xFFFF)
                break;
            result.append(text, i, length);
        }
        i += length;
    }
    return result;
}

namespace {

// Whether the start tag whose name begins at `offset` ends in "/>"; quotes are honoured, since an
// attribute value may hold a ">".
bool writtenSelfClosing(std::string_view text, std::size_t offset)
{
    // Holds the quote character that opened the current attribute value, or 0 outside one. Only
    // the same character closes it, so an apostrophe inside double quotes changes nothing.
    char quote = 0;
    for (std::size_t i = offset; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i > offset && text[i - 1] == '/';
        }
    }
    // A tag with no closing bracket counts as self-closing, so the caller leaves that element as
    // it is.
    return true;
}

// pugixml parses "<a></a>" and "<a/>" alike and writes both as "<a/>". An empty text child makes a
// childless element that was written as a tag pair serialise as a pair again.
void keepWrittenEmptyPairs(pugi::xml_node root, std::string_view text)
{
    std::vector<pugi::xml_node> pairs;
    auto consider = [&](pugi::xml_node node) {
        if (node.first_child()) return;
        // pugixml gives the position of the element's name in the parsed buffer, or a negative
        // number when it has none. The offset only fits the exact text the tree was parsed from,
        // so the range and name checks come before it is used.
        const std::ptrdiff_t offset = node.offset_debug();
        if (offset < 0 || static_cast<std::size_t>(offset) >= text.size()) return;
        if (!text.substr(static_cast<std::size_t>(offset)).starts_with(node.name())) return;
        if (!writtenSelfClosing(text, static_cast<std::size_t>(offset))) pairs.push_back(node);
    };
    // The root is considered separately because allDescendantElements leaves out the element it
    // starts from.
    consider(root);
    for (auto node : allDescendantElements(root)) consider(node);
    for (auto node : pairs) node.append_child(pugi::node_pcdata);
}

} // namespace

// load_buffer copies the text, so the returned tree does not depend on the caller's buffer.
// parse_default also leaves comments, processing instructions and the XML declaration out of the
// tree, so they are absent when it is written again.
std::expected<XMLRoot, ToolsOfficeError> parseXMLRootElement(std::string_view text)
{
    // Whitespace text kept and no DTD (so never an external entity), as the document readers parse.
    auto document = std::make_unique<pugi::xml_document>();
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;
    const auto result = document->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (result.status == pugi::status_no_document_element) return std::unexpected(ToolsOfficeError{"Ongeldige XML."});
    if (!result) return std::unexpected(ToolsOfficeError{"Ongeldige XML in het document."});
    XMLRoot root{std::move(document)};
    if (!root.element()) return std::unexpected(ToolsOfficeError{"Ongeldige XML."});
    // Must run while `text` is still at hand and before the tree is edited: it compares the fresh
    // nodes with the source characters.
    keepWrittenEmptyPairs(root.element(), text);
    return root;
}

// Gives the first non-empty piece of a name that holds a colon: "w:p" gives "w". A name without a
// colon, or one that is only ":", gives none.
std::optional<std::string> qualifiedNamePrefix(std::string_view qualifiedName)
{
    if (qualifiedName.find(':') == std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    while (start < qualifiedName.size()) {
        auto end = qualifiedName.find(':', start);
        if (end == std::string_view::npos) end = qualifiedName.size();
        if (end > start) return std::string(qualifiedName.substr(start, end - start));
        start = end + 1;
    }
    return std::nullopt;
}

std::string_view elementLocalName(pugi::xml_node element) { return ToolsDocuments::plainName(element); }

// Climbs from the element to the root and takes the nearest declaration of its prefix, so an inner
// declaration overrides an outer one. The result is empty when no ancestor declares the prefix, as
// for an element from makeNamespacedElement that has not been inserted yet.
std::string namespaceURI(pugi::xml_node element)
{
    std::string_view name = element.name();
    auto colon = name.find(':');
    const std::string attributeName =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    for (auto node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        if (auto declared = node.attribute(attributeName.c_str())) return declared.value();
    }
    return {};
}

std::vector<pugi::xml_node> childElements(pugi::xml_node element) { return ToolsDocuments::childElements(element); }

// Looks at direct children only and gives a null node when none matches; pugixml lets callers
// query a null node, which reads as empty.
pugi::xml_node firstChild(pugi::xml_node element, std::string_view name, std::string_view uri)
{
    for (auto child : element.children())
        if (child.type() == pugi::node_element && elementLocalName(child) == name && namespaceURI(child) == uri)
            return child;
    return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name, std::string_view uri)
{
    std::vector<pugi::xml_node> result;
    for (auto child : element.children())
        if (child.type() == pugi::node_element && elementLocalName(child) == name && namespaceURI(child) == uri)
            result.push_back(child);
    return result;
}

std::vector<pugi::xml_node> allDescendantElements(pugi::xml_node element)
{
    std::vector<pugi::xml_node> result;
    // An explicit stack: hostile nesting cannot exhaust the call stack.
    std::vector<pugi::xml_node> pending;
    // Children are pushed last to first, so the first child is popped first. With children b
    // (holding c) and d, the stack takes d then b; popping b pushes c, and the result is b, c, d.
    for (auto child = element.last_child(); child; child = child.previous_sibling())
        if (child.type() == pugi::node_element) pending.push_back(child);
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        result.push_back(node);
        for (auto child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) pending.push_back(child);
    }
    return result;
}

std::vector<pugi::xml_node> descendants(pugi::xml_node element, std::string_view name, std::string_view uri)
{
    std::vector<pugi::xml_node> result;
    for (auto node : allDescendantElements(element))
        if (elementLocalName(node) == name && namespaceURI(node) == uri) result.push_back(node);
    return result;
}

// Only elements named "t" in the given namespace contribute, and their texts are joined without a
// separator, so words split over several runs come out whole.
std::string descendantText(pugi::xml_node element, std::string_view uri)
{
    std::string result;
    // The string value: every text inside the element, also after a comment or a nested element.
    for (auto node : descendants(element, "t", uri)) result += ToolsDocuments::text(node);
    return result;
}

// Keeps a missing attribute (none) apart from one that is present but empty (an empty string). The
// name must match as written, prefix included.
std::optional<std::string> attribute(pugi::xml_node element, std::string_view qualifiedName)
{
    auto found = element.attribute(std::string(qualifiedName).c_str());
    if (!found) return std::nullopt;
    return std::string(found.value());
}

std::optional<std::string> attributeValue(pugi::xml_node element, std::string_view localName, std::string_view uri,
                                          std::string_view qualifiedName)
{
    for (auto candidate : element.attributes()) {
        std::string_view name = candidate.name();
        const auto colon = name.find(':');
        // An attribute without a prefix belongs to no namespace, so it can only be found by the
        // fallback at the end.
        if (colon == std::string_view::npos || name.substr(colon + 1) != localName) continue;
        const std::string declaration = "xmlns:" + std::string(name.substr(0, colon));
        for (auto node = element; node && node.type() == pugi::node_element; node = node.parent()) {
            if (auto declared = node.attribute(declaration.c_str())) {
                if (uri == declared.value()) return std::string(candidate.value());
                // The nearest declaration decides what the prefix means; looking further up would
                // match a binding that this one hides.
                break;
            }
        }
    }
    // Reached when no prefix is bound to the URI for this local name; the match is then on the
    // written name alone, whatever its prefix is bound to.
    return attribute(element, qualifiedName);
}

// Takes plain text: pugixml escapes attribute values when it writes, so a value already passed
// through xmlEscaped would be escaped twice.
void setAttributeValue(pugi::xml_node element, std::string_view qualifiedName, std::string_view value)
{
    const std::string name(qualifiedName);
    auto found = element.attribute(name.c_str());
    if (!found) found = element.append_attribute(name.c_str());
    found.set_value(std::string(value).c_str());
}

// With a template named "w:p", the local name "r" gives "w:r". No namespace declaration is copied
// along.
XMLRoot makeNamespacedElement(std::string_view localName, pugi::xml_node templateElement)
{
    auto document = std::make_unique<pugi::xml_document>();
    const auto prefix = qualifiedNamePrefix(templateElement.name());
    document->append_child((prefix ? *prefix + ":" + std::string(localName) : std::string(localName)).c_str());
    return XMLRoot{std::move(document)};
}

// Places a deep copy, so later changes to `child` do not reach the tree; go on with the returned
// node instead.
pugi::xml_node insertChild(pugi::xml_node element, const XMLRoot& child, pugi::xml_node reference)
{
    if (reference && reference.parent() == element) return element.insert_copy_before(child.element(), reference);
    return element.append_copy(child.element());
}

// "word/document.xml" gives "word/_rels/document.xml.rels", and an empty part name gives
// "_rels/.rels", the relationships of the package itself.
std::string relationshipsPartName(std::string_view partName)
{
    auto slash = partName.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(partName) + ".rels";
    const auto folder = partName.substr(0, slash);
    const auto file = partName.substr(slash + 1);
    if (folder.empty()) return "_rels/" + std::string(file) + ".rels";
    return std::string(folder) + "/_rels/" + std::string(file) + ".rels";
}

std::string resolvePartTarget(std::string_view target, std::string_view sourcePart)
{
    // A leading slash means the target counts from the package root, so the source's folder plays
    // no part.
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    auto parts = pieces(folderOf(sourcePart));
    for (auto piece : pieces(target)) {
        if (piece == "..") {
            // A ".." at the package root is ignored, so the result never climbs above it. From
            // "ppt/slides/slide1.xml", "../media/image1.png" drops "slides" and gives
            // "ppt/media/image1.png".
            if (!parts.empty()) parts.pop_back();
        } else if (piece != ".") {
            parts.push_back(piece);
        }
    }
    return joined(parts);
}

std::string relativePartTarget(std::string_view sourcePart, std::string_view targetPart)
{
    const auto source = pieces(folderOf(sourcePart));
    const auto target = pieces(targetPart);
    // Counts the leading folders both paths share; the target's last piece is its file name and is
    // never counted. From "ppt/slides/slide1.xml" to "ppt/media/image1.png" one folder is shared,
    // so one ".." leaves "slides" and the result is "../media/image1.png".
    std::size_t common = 0;
    while (common < source.size() && common + 1 < target.size() && source[common] == target[common]) ++common;
    std::vector<std::string_view> parts;
    for (std::size_t k = common; k < source.size(); ++k) parts.push_back("..");
    for (std::size_t k = common; k < target.size(); ++k) parts.push_back(target[k]);
    return joined(parts);
}

std::vector<Relationship> readRelationships(const PartEntries& entries, std::string_view partName)
{
    auto bytes = lookupPartData(relationshipsPartName(partName), entries);
    if (!bytes) return {};
    auto root = parseXMLRootElement(*bytes);
    if (!root) return {};
    std::vector<Relationship> result;
    for (auto child : childElements(root->element())) {
        if (elementLocalName(child) != "Relationship") continue;
        // An attribute that is absent reads as an empty string, so such a row is still listed.
        // Targets stay as written; resolvePartTarget turns them into part names relative to the
        // same source part.
        result.push_back({child.attribute("Id").value(), child.attribute("Type").value(), child.attribute("Target").value()});
    }
    return result;
}

} // namespace ToolsOffice
