// The Office readers' XML parsing, element walking and failures.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"
#include "ToolsDocuments/ZipArchive.h"

#include <pugixml.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ToolsDocuments {

// A part that is not well-formed XML.
struct XMLError {
    std::string message;
    friend bool operator==(const XMLError&, const XMLError&) = default;
};

// What an Office reader fails with: the container's failure, a document error, or the parser's.
struct ReaderError {
    std::variant<ZipArchive::Failure, LocalDocumentError, XMLError> value;
    ReaderError(ZipArchive::Failure failure) : value(std::move(failure)) {}
    ReaderError(LocalDocumentError error) : value(std::move(error)) {}
    ReaderError(XMLError error) : value(std::move(error)) {}
    template <class T> const T* as() const { return std::get_if<T>(&value); }
    std::string description() const;
};

// Walks of hostile documents stop this deep, so nesting cannot exhaust the stack.
inline constexpr int maxXMLDepth = 200;

// A parsed part: whitespace kept, no DTD and so never an external entity.
std::expected<std::unique_ptr<pugi::xml_document>, XMLError> parseXML(std::string_view bytes);
// The same parse in `bytes` itself, which must outlive the document, with each element's first text
// kept as the element's value instead of a node of its own (text reads both forms): large
// parts need no copy and far fewer nodes.
std::expected<std::unique_ptr<pugi::xml_document>, XMLError> parseXMLInPlace(std::string& bytes);
// Reads and parses one part; none when the entry is missing.
std::optional<std::expected<std::unique_ptr<pugi::xml_document>, ReaderError>> readXMLPart(const ZipArchive& archive,
                                                                                            std::string_view path);
// The document's root element, or a null node.
pugi::xml_node rootElement(const pugi::xml_document& document);

// Matching by local name only: "w:p" and "p" are the same element.
std::string_view plainName(pugi::xml_node node);
std::string_view plainName(pugi::xml_attribute attribute);
std::vector<pugi::xml_node> childElements(pugi::xml_node node);
std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name);
pugi::xml_node firstChild(pugi::xml_node element, std::string_view name);
pugi::xml_node descend(pugi::xml_node element, std::initializer_list<std::string_view> names);
// Every descendant (not the element itself) with that name, depth-first in document order.
std::vector<pugi::xml_node> descendants(pugi::xml_node element, std::string_view name);
// The first attribute with that local name (and, when given, that prefix); none without a value.
std::optional<std::string> attributeValue(pugi::xml_node element, std::string_view name, std::string_view prefix = {});
// The text of all descendant text nodes, in document order, with the first texts kept as element
// values by parseXMLInPlace.
std::string text(pugi::xml_node node);
// Whether an ancestor has this local name.
bool hasAncestor(pugi::xml_node node, std::string_view name);

} // namespace ToolsDocuments
