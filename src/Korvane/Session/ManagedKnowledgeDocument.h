// One central knowledge document as the administration sees it, decoded from the backend's list.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// One central knowledge document as the administration sees it.
struct ManagedKnowledgeDocument {
    using Map = DesktopCore::AnyValue::Map;
    // Empty until the document is created.
    std::string id;
    std::string fileName;
    // The metadata record as the backend keeps it; sent back whole.
    Map knowledge;
    bool markdownEditable = false;
    std::string processingStatus;
    std::string processingMessage;

    // "title" when a text, else the file name.
    std::string title() const;
    // An entry of the list reply; none without a text "id" or a map "centralKnowledge".
    static std::optional<ManagedKnowledgeDocument> decode(const DesktopCore::AnyValue& entry);
    // A new Markdown document as the add command starts it.
    static ManagedKnowledgeDocument blank(bool tenantScope, const std::vector<std::string>& schoolIDs);

    friend bool operator==(const ManagedKnowledgeDocument&, const ManagedKnowledgeDocument&) = default;
};

} // namespace Korvane
