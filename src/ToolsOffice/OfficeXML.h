// The Office tools' XML helpers: escaping, parsed parts, part paths and relationships, and their failure.

#pragma once

#include "ToolsOffice/ZipPackage.h"

#include <pugixml.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// What every Office tool fails with: one complete Dutch sentence, shown unchanged.
struct ToolsOfficeError {
    std::string message;
    friend bool operator==(const ToolsOfficeError&, const ToolsOfficeError&) = default;
};

// Text made safe for XML content and attribute values; characters XML 1.0 forbids are dropped.
std::string xmlEscaped(std::string_view text);

// A parsed document that owns its root; whitespace text is kept, and an empty element is written back
// in the form it was read in ("<a></a>" holds an empty text node, "<a/>" none).
struct XMLRoot {
    std::unique_ptr<pugi::xml_document> document;
    pugi::xml_node element() const { return document->document_element(); }
};
std::expected<XMLRoot, ToolsOfficeError> parseXMLRootElement(std::string_view text);

// Element queries by local name and namespace URI (the URI the element's prefix is bound to).
std::string namespaceURI(pugi::xml_node element);
std::string_view elementLocalName(pugi::xml_node element);
std::vector<pugi::xml_node> childElements(pugi::xml_node element);
pugi::xml_node firstChild(pugi::xml_node element, std::string_view name, std::string_view uri);
std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name, std::string_view uri);
// Depth-first in document order: an element before its own descendants.
std::vector<pugi::xml_node> descendants(pugi::xml_node element, std::string_view name, std::string_view uri);
std::vector<pugi::xml_node> allDescendantElements(pugi::xml_node element);
std::string descendantText(pugi::xml_node element, std::string_view uri);
std::optional<std::string> attribute(pugi::xml_node element, std::string_view qualifiedName);
// The attribute with this local name in the namespace, else the one with the qualified name.
std::optional<std::string> attributeValue(pugi::xml_node element, std::string_view localName, std::string_view uri,
                                          std::string_view qualifiedName);
void setAttributeValue(pugi::xml_node element, std::string_view qualifiedName, std::string_view value);
std::optional<std::string> qualifiedNamePrefix(std::string_view qualifiedName);
// A new element named with the template's prefix. A pugixml node lives in a document, so it waits in
// its own one and takes the template's namespace URI once inserted under the template's declarations.
XMLRoot makeNamespacedElement(std::string_view localName, pugi::xml_node templateElement);
// Inserted just before `reference` when that is a child of `element`, else appended; gives the placed node.
pugi::xml_node insertChild(pugi::xml_node element, const XMLRoot& child, pugi::xml_node reference = {});

// Package paths of the Open Packaging Conventions.
std::string relationshipsPartName(std::string_view partName);
std::string resolvePartTarget(std::string_view target, std::string_view sourcePart);
std::string relativePartTarget(std::string_view sourcePart, std::string_view targetPart);

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    friend bool operator==(const Relationship&, const Relationship&) = default;
};
// A missing or unreadable relationships part reads as none.
std::vector<Relationship> readRelationships(const PartEntries& entries, std::string_view partName);

} // namespace ToolsOffice
