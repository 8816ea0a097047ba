#include "ToolsDocuments/XMLElement.h"

namespace ToolsDocuments {

std::string ReaderError::description() const
{
    if (auto failure = as<ZipArchive::Failure>()) return failure->description();
    if (auto error = as<LocalDocumentError>()) return error->message;
    return std::get<XMLError>(value).message;
}

std::expected<std::unique_ptr<pugi::xml_document>, XMLError> parseXML(std::string_view bytes)
{
    auto document = std::make_unique<pugi::xml_document>();
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;
    pugi::xml_parse_result result = document->load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!result) return std::unexpected(XMLError{std::string("XML-fout: ") + result.description() + " (positie " +
                                                 std::to_string(result.offset) + ")"});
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

static std::string_view afterColon(const char* name)
{
    std::string_view text(name);
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return text;
    std::string_view last = text.substr(colon + 1);
    return last.empty() ? text : last;
}

std::string_view localName(pugi::xml_node node) { return afterColon(node.name()); }
std::string_view localName(pugi::xml_attribute attribute) { return afterColon(attribute.name()); }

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
        if (child.type() == pugi::node_element && localName(child) == name) list.push_back(child);
    return list;
}

pugi::xml_node firstChild(pugi::xml_node element, std::string_view name)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child) == name) return child;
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
        if (node.type() == pugi::node_element && localName(node) == name) list.push_back(node);
    });
    return list;
}

std::optional<std::string> attributeValue(pugi::xml_node element, std::string_view name, std::string_view prefix)
{
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        if (localName(attribute) != name) continue;
        if (!prefix.empty()) {
            std::string_view qualified(attribute.name());
            if (qualified.size() <= prefix.size() || !qualified.starts_with(prefix) || qualified[prefix.size()] != ':') continue;
        }
        return std::string(attribute.value());
    }
    return std::nullopt;
}

std::string elementText(pugi::xml_node node)
{
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    std::string text;
    walkDescendants(node, [&](pugi::xml_node child) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    });
    return text;
}

bool hasAncestor(pugi::xml_node node, std::string_view name)
{
    for (pugi::xml_node parent = node.parent(); parent; parent = parent.parent())
        if (parent.type() == pugi::node_element && localName(parent) == name) return true;
    return false;
}

} // namespace ToolsDocuments
