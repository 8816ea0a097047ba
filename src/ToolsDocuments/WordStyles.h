// A Word document's heading styles and list numbering, and an item's place in a list.

#pragma once

#include "ToolsDocuments/ZipArchive.h"

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToolsDocuments {

// Heading levels and numbering references of a document's paragraph styles.
struct WordStyles {
    std::map<std::string, std::int64_t> headingLevels;
    std::map<std::string, pugi::xml_node> numberingByStyle;
    std::shared_ptr<pugi::xml_document> document; // keeps the numbering elements alive
};

// List formats per numbering id and level, and the running item counters of one read.
struct WordNumbering {
    std::map<std::string, std::map<std::int64_t, std::string>> formats;
    std::map<std::string, std::map<std::int64_t, std::int64_t>> counters;
};

struct ListPosition {
    std::int64_t depth = 0;
    bool ordered = true;
    std::int64_t index = 0;
    friend bool operator==(const ListPosition&, const ListPosition&) = default;
};

WordStyles readWordStyles(const ZipArchive& archive);
WordNumbering readWordNumbering(const ZipArchive& archive);
std::optional<std::int64_t> headingLevelFromStyle(const std::string& id, const std::string& lowerName);
std::optional<std::int64_t> paragraphHeadingLevel(const std::optional<std::string>& styleId,
                                                  const std::optional<std::string>& outlineLevel,
                                                  const std::map<std::string, std::int64_t>& headingLevels);
std::optional<ListPosition> paragraphListPosition(pugi::xml_node pPr, const std::optional<std::string>& styleId,
                                                  const WordStyles& styles, WordNumbering& numbering);
bool isOrderedList(const std::string& numberingId, std::int64_t level,
                   const std::map<std::string, std::map<std::int64_t, std::string>>& formats);
std::int64_t nextListIndex(const std::string& numberingId, std::int64_t level,
                           std::map<std::string, std::map<std::int64_t, std::int64_t>>& counters);

} // namespace ToolsDocuments
