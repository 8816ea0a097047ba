// Parsing Office XML parts and walking their elements, and the readers' failures.

#include "ToolsDocuments/XMLElement.h"

namespace ToolsDocuments {

std::string ReaderError::description() const
{
    if (auto failure = as<ZipArchive::Failure>()) return failure->description();
    if (auto error = as<LocalDocumentError>()) return error->message;
    return std::get<XMLError>(value).message;
}

namespace {

constexpr unsigned parseOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;

XMLError parseError(const pugi::xml_parse_result& result)
{
    return XMLError{std::string("XML-fout: ") + result.description() + " (positie " + std::to_string(result.offset) + ")"};
}

} // namespace

std::expected<std::unique_ptr<pugi::xml_document>, XMLError> parseXML(std::string_view bytes)
{
    auto document = std::make_unique<pugi::xml_document>();
    pugi::xml_parse_result result = document->load_buffer(bytes.data(), bytes.size(), parseOptions, pugi::encoding_auto);
    if (!result) return std::unexpected(parseError(result));
    return document;
}

namespace {

// Whether the parser reads the bytes as UTF-8 as they are: no byte-order mark or zero byte of a
// wider encoding at the start, and no declared Latin-1, which the parser would convert.
bool readAsUTF8(std::string_view bytes)
{
    if (bytes.size() < 4 || bytes.substr(0, 4).find('\0') != std::string_view::npos) return false;
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first == 0xFE || first == 0xFF) return false;
    if (!bytes.starts_with("<?xm")) return true;
    std::string declaration(bytes.substr(0, bytes.find('>')));
    for (char& c : declaration)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return declaration.find("latin1") == std::string::npos && declaration.find("iso-8859-1") == std::string::npos;
}

} // namespace

std::expected<std::unique_ptr<pugi::xml_document>, XMLError> parseXMLInPlace(std::string& bytes)
{
    auto document = std::make_unique<pugi::xml_document>();
    constexpr unsigned options = parseOptions | pugi::parse_embed_pcdata;
    // With the string's terminating NUL, which the parser only ever overwrites with NUL: the parser
    // then sees the same zero-terminated buffer as the copying parse, and ends (or fails) the same way.
    pugi::xml_parse_result result =
        readAsUTF8(bytes) ? document->load_buffer_inplace(bytes.data(), bytes.size() + 1, options, pugi::encoding_auto)
                          : document->load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!result) return std::unexpected(parseError(result));
    return document;
}

std::optional<std::expected<std::unique_ptr<pugi::xml_document>, ReaderError>> readXMLPart(const ZipArchive& archive,
                                                                                            std::string_view path)
{
    auto bytes = archive.read(path);
    if (!bytes) return std::nullopt;
    if (!*bytes) return std::unexpected(ReaderError((*bytes).error()));
    auto parsed = parseXML(**bytes);
    if (!parsed) return std::unexpected(ReaderError(parsed.error()));
    return std::move(*parsed);
}

pugi::xml_node rootElement(const pugi::xml_document& document) { return document.document_element(); }

// The text after the last colon, trailing colons ignored ("w:t" gives "t", "a:b:" gives "b"); a name of colons only is taken whole.
static std::string_view afterColon(const char* name)
{
    const std::string_view text(name);
    std::string_view rest = text;
    while (rest.ends_with(':')) rest.remove_suffix(1);
    if (rest.empty()) return text;
    const auto colon = rest.rfind(':');
    return colon == std::string_view::npos ? rest : rest.substr(colon + 1);
}

std::string_view plainName(pugi::xml_node node) { return afterColon(node.name()); }
std::string_view plainName(pugi::xml_attribute attribute) { return afterColon(attribute.name()); }

std::vector<pugi::xml_node> childElements(pugi::xml_node node)
{
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) list.push_back(child);
    return list;
}

std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name)
{
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && plainName(child) == name) list.push_back(child);
    return list;
}

pugi::xml_node firstChild(pugi::xml_node element, std::string_view name)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && plainName(child) == name) return child;
    return {};
}

pugi::xml_node descend(pugi::xml_node element, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names) {
        if (!element) return {};
        element = firstChild(element, name);
    }
    return element;
}

// Iterative pre-order walk: no recursion, whatever the nesting.
template <class Visit>
void walkDescendants(pugi::xml_node element, Visit visit)
{
    pugi::xml_node node = element.first_child();
    while (node) {
        visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != element && !node.next_sibling()) node = node.parent();
        if (!node || node == element) break;
        node = node.next_sibling();
    }
}

std::vector<pugi::xml_node> descendants(pugi::xml_node element, std::string_view name)
{
    std::vector<pugi::xml_node> list;
    walkDescendants(element, [&](pugi::xml_node node) {
        if (node.type() == pugi::node_element && plainName(node) == name) list.push_back(node);
    });
    return list;
}

std::optional<std::string> attributeValue(pugi::xml_node element, std::string_view name, std::string_view prefix)
{
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        if (plainName(attribute) != name) continue;
        if (!prefix.empty()) {
            std::string_view qualified(attribute.name());
            if (qualified.size() <= prefix.size() || !qualified.starts_with(prefix) || qualified[prefix.size()] != ':') continue;
        }
        return std::string(attribute.value());
    }
    return std::nullopt;
}

std::string text(pugi::xml_node node)
{
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    // An element's value is empty unless the parse kept its first text there, before its children.
    std::string text = node.type() == pugi::node_element ? node.value() : "";
    walkDescendants(node, [&](pugi::xml_node child) {
        const auto type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_element) text += child.value();
    });
    return text;
}

bool hasAncestor(pugi::xml_node node, std::string_view name)
{
    for (pugi::xml_node parent = node.parent(); parent; parent = parent.parent())
        if (parent.type() == pugi::node_element && plainName(parent) == name) return true;
    return false;
}

} // namespace ToolsDocuments
