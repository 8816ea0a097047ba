// How a central knowledge document is read from a list entry, titled and started blank.

#include "Korvane/Session/ManagedKnowledgeDocument.h"

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Gives null both for a missing key and for a value that is not a text, so callers need one test.
// The pointer leads into the map.
const std::string* text(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.stringValue();
}

} // namespace

std::string ManagedKnowledgeDocument::title() const
{
    // A stored empty title is still a text and wins, so a document from blank() has the title ""
    // and not "knowledge.md".
    if (const auto* stored = text(knowledge, "title")) return *stored;
    return fileName;
}

std::optional<ManagedKnowledgeDocument> ManagedKnowledgeDocument::decode(const AnyValue& entry)
{
    const auto* map = entry.mapValue();
    if (!map) return std::nullopt;
    const auto* id = text(*map, "id");
    const auto knowledge = map->find("centralKnowledge");
    // Only these two are demanded; an empty metadata map passes, and the fields read below keep
    // their defaults when absent.
    if (!id || knowledge == map->end() || !knowledge->second.mapValue()) return std::nullopt;
    ManagedKnowledgeDocument document;
    document.id = *id;
    document.knowledge = *knowledge->second.mapValue();
    if (const auto* name = text(*map, "originalFileName")) document.fileName = *name;
    else if (const auto* file = text(*map, "file")) document.fileName = *file;
    const auto editable = map->find("markdownEditable");
    // Only a stored true makes the document editable; a missing key counts as false.
    document.markdownEditable = editable != map->end() && editable->second.boolValue() == true;
    if (const auto* status = text(*map, "status")) document.processingStatus = *status;
    if (const auto* message = text(*map, "statusBericht")) document.processingMessage = *message;
    return document;
}

ManagedKnowledgeDocument ManagedKnowledgeDocument::blank(bool tenantScope, const std::vector<std::string>& schoolIDs)
{
    ManagedKnowledgeDocument document;
    document.fileName = "knowledge.md";
    document.markdownEditable = true;
    AnyValue::Array schools;
    // At most the first school is preselected: "s1" and "s2" give a list with "s1" alone. With
    // tenant scope the list stays empty, whatever schools were passed.
    if (!tenantScope && !schoolIDs.empty()) schools.push_back(AnyValue(schoolIDs.front()));
    document.knowledge = Map{
        {"title", AnyValue("")},
        {"type", AnyValue("document")},
        {"status", AnyValue("draft")},
        {"scope", AnyValue(tenantScope ? "tenant" : "schools")},
        {"schoolIds", AnyValue(std::move(schools))},
        {"audience", AnyValue(Map{{"medewerkers", AnyValue(true)}, {"leerlingen", AnyValue(true)}})},
        {"tags", AnyValue(AnyValue::Array{})},
        {"departments", AnyValue(AnyValue::Array{})},
    };
    return document;
}

} // namespace Korvane
