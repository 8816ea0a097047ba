// How much of each source an answer used, and the sources it did not use.

#pragma once

#include "Korvane/ChatData/ChatTranslator.h"

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// How much of one source document an answer used, from the message's "bronGebruik".
struct SourceUsage {
    // Named like their stored values.
    enum class Kind { volledig, selectie, samenvatting, onvolledig, niet_gelezen };

    std::string id;
    std::string name;
    Kind kind = Kind::volledig;
    std::int64_t partsRead = 0;
    std::int64_t partsTotal = 0;
    std::vector<std::int64_t> blocks;
    std::int64_t totalBlocks = 0;
    std::int64_t characters = 0;
    bool truncated = false;
    bool incomplete = false;
    std::string reason;

    // Exact, case-sensitive.
    static std::optional<Kind> kindFromStored(std::string_view stored);
    static std::string_view storedValue(Kind kind);
    // "VOLLEDIG", ..., "NIET_GELEZEN": the suffix of the kind's text keys.
    static std::string upperCaseForm(Kind kind);

    // None when "soort" names no kind.
    static std::optional<SourceUsage> fromMap(std::string_view key, const DesktopCore::AnyValue& map);

    // "<name>: <kind text>", with "(<parts>)" for a selection of two or more parts.
    std::string summaryLine(const ChatTranslator& translate = interfaceTranslator()) const;
    // The kind's explanation, then blocks, characters (grouped digits), truncation and
    // incompleteness sentences as they apply, joined with blanks.
    std::string explanation(const ChatTranslator& translate = interfaceTranslator()) const;
    // Runs of consecutive numbers in the given order: [1, 2, 3, 5] → "1–3, 5".
    static std::string blockRanges(const std::vector<std::int64_t>& blocks);

    // Numeric-aware, case-insensitive order of names, as a file browser sorts.
    static void sortByName(std::vector<SourceUsage>& usages);

    friend bool operator==(const SourceUsage&, const SourceUsage&) = default;
};

// A source the answer did not use, from "bronWaarschuwing"."bestanden".
struct SourceWarningFile {
    std::string name;
    std::string reason;
    friend bool operator==(const SourceWarningFile&, const SourceWarningFile&) = default;
};

} // namespace Korvane
