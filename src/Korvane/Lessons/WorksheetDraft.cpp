// How a worksheet draft is read, held to its limits, reordered and written back.

#include "Korvane/Lessons/WorksheetDraft.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/TextMeasures.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Turns a stored worksheet record into editable fields and back. load fills fields_ from a map,
// tolerating missing or mistyped values, and keeps the record itself as a base; content lays the
// clipped fields over a copy of that base. Edits end in changedFields, which raises the revision
// and emits changed, and signature compares that revision to decide whether its cached JSON still
// holds. Limits apply on writing only, so fields_ may hold longer texts and lists than content
// returns. Blocks and assignments get a fresh id when loaded or added, and these ids are not
// written back.
std::string newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

std::string clipped(std::string_view text, std::size_t limit) { return std::string(DesktopCore::prefixGraphemes(text, limit)); }

// The pointer leads into the map itself, so it holds only while the map lives and the entry stays
// in it.
const AnyValue* member(const WorksheetDraft::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

std::string textOr(const WorksheetDraft::Map& map, std::string_view key, std::string fallback = {})
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::move(fallback);
}

// A list of texts joined by line feeds; a list holding anything else counts as missing.
std::string joinedTexts(const AnyValue* value)
{
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return {};
    std::string joined;
    for (std::size_t index = 0; index < list->size(); ++index) {
        const auto* text = (*list)[index].stringValue();
        // One entry of another kind empties the whole result: ["a", 3] gives "", not "a".
        if (!text) return {};
        if (index > 0) joined += '\n';
        joined += *text;
    }
    return joined;
}

// Trimmed of spaces, tabs and line breaks.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Blank lines are already gone when counting starts, so they use up none of `count`; each line is
// trimmed first and clipped after.
AnyValue clippedLines(std::string_view text, std::size_t count, std::size_t limit)
{
    AnyValue::Array out;
    for (const auto& line : WorksheetDraft::lines(text)) {
        if (out.size() == count) break;
        out.emplace_back(clipped(line, limit));
    }
    return AnyValue(std::move(out));
}

// Converts recursively and gives up as a whole: one value without a JSON form, however deep, makes
// the entire result nullopt.
std::optional<JSONValue> json(const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::Null: return JSONValue(nullptr);
    case AnyValue::Kind::Bool: return JSONValue(*value.boolValue());
    case AnyValue::Kind::Integer: return JSONValue(*value.intValue());
    case AnyValue::Kind::Double:
        // JSON has no way to write infinity or NaN.
        if (!std::isfinite(*value.doubleValue())) return std::nullopt;
        return JSONValue(*value.doubleValue());
    case AnyValue::Kind::String: return JSONValue(*value.stringValue());
    case AnyValue::Kind::Array: {
        JSONValue::Array out;
        for (const auto& element : *value.arrayValue()) {
            auto encoded = json(element);
            if (!encoded) return std::nullopt;
            out.push_back(std::move(*encoded));
        }
        return JSONValue(std::move(out));
    }
    case AnyValue::Kind::Map: {
        JSONValue::Object out;
        for (const auto& [key, element] : *value.mapValue()) {
            auto encoded = json(element);
            if (!encoded) return std::nullopt;
            out.insertOrAssign(key, std::move(*encoded));
        }
        return JSONValue(std::move(out));
    }
    default: return std::nullopt;
    }
}

} // namespace

WorksheetDraft::WorksheetDraft(QObject* parent) : QObject(parent) {}

void WorksheetDraft::changedFields()
{
    // The revision goes up before the signal, so a listener that asks for signature() while
    // handling it gets the new content.
    ++revision_;
    Q_EMIT changed();
}

// An index past the end or an equal value is ignored without a signal. The entry stays at its
// index even when its onderdeel changes; orderAssignments restores the order.
void WorksheetDraft::setAssignment(std::size_t index, Assignment assignment)
{
    if (index >= fields_.opdrachten.size() || fields_.opdrachten[index] == assignment) return;
    fields_.opdrachten[index] = std::move(assignment);
    changedFields();
}

void WorksheetDraft::setBlock(std::size_t index, Block block)
{
    if (index >= fields_.uitleg.size() || fields_.uitleg[index] == block) return;
    fields_.uitleg[index] = std::move(block);
    changedFields();
}

WorksheetDraft::Assignment WorksheetDraft::Assignment::fromRecord(const Map& record)
{
    Assignment assignment;
    assignment.id = newID();
    // Any value other than "afsluiting", or none, becomes "oefenen", so a loaded assignment
    // belongs to one of exactly two parts.
    assignment.onderdeel = textOr(record, "onderdeel") == "afsluiting" ? "afsluiting" : "oefenen";
    assignment.soort = textOr(record, "soort", "open");
    assignment.opdracht = textOr(record, "opdracht");
    assignment.antwoord = textOr(record, "antwoord");
    assignment.optiesTekst = joinedTexts(member(record, "opties"));
    if (const auto* lines = member(record, "antwoordRegels")) {
        // A whole number is taken as it is; a fractional one is cut towards zero, so 3.7 gives 3.
        // The bound stays just under the largest 64-bit integer (about 9.22e18), because casting a
        // double beyond the range is undefined. Anything else leaves the default 0.
        if (const auto integer = lines->intValue()) assignment.antwoordRegels = *integer;
        else if (const auto number = lines->doubleValue(); number && std::isfinite(*number) && std::abs(*number) < 9.2e18)
            assignment.antwoordRegels = static_cast<std::int64_t>(std::trunc(*number));
    }
    return assignment;
}

// Options are written for "meerkeuze" only, but optiesTekst itself is untouched, so switching
// soort away and back in the editor keeps what was typed. A negative number of answer lines is
// written as 0.
WorksheetDraft::Map WorksheetDraft::Assignment::record() const
{
    return {
        {"onderdeel", AnyValue(onderdeel)},
        {"soort", AnyValue(soort)},
        {"opdracht", AnyValue(clipped(opdracht, taskLimit))},
        {"opties", soort == "meerkeuze" ? clippedLines(optiesTekst, maximumOptions, lineLimit) : AnyValue(AnyValue::Array{})},
        {"antwoordRegels", AnyValue(std::max<std::int64_t>(antwoordRegels, 0))},
        {"antwoord", AnyValue(clipped(antwoord, answerLimit))},
    };
}

void WorksheetDraft::load(const Map& record)
{
    // Everything is gathered in a separate value and moved in at the end, so `record` may even be
    // the current fields().base.
    Fields next;
    next.base = record;
    next.titel = textOr(record, "titel");
    next.inleiding = textOr(record, "inleiding");
    next.samenvatting = textOr(record, "samenvatting");
    if (const auto* blocks = member(record, "uitleg"); blocks && blocks->arrayValue()) {
        // A list is taken whole or not at all: one entry that is not a map leaves the draft with
        // no blocks. The assignments below follow the same rule.
        const bool allMaps = std::ranges::all_of(*blocks->arrayValue(), [](const AnyValue& entry) { return entry.mapValue() != nullptr; });
        if (allMaps)
            for (const auto& entry : *blocks->arrayValue())
                next.uitleg.push_back({newID(), textOr(*entry.mapValue(), "kop"), textOr(*entry.mapValue(), "tekst")});
    }
    if (const auto* tasks = member(record, "opdrachten"); tasks && tasks->arrayValue()) {
        const bool allMaps = std::ranges::all_of(*tasks->arrayValue(), [](const AnyValue& entry) { return entry.mapValue() != nullptr; });
        if (allMaps)
            for (const auto& entry : *tasks->arrayValue()) next.opdrachten.push_back(Assignment::fromRecord(*entry.mapValue()));
    }
    next.tipsTekst = joinedTexts(member(record, "verderOefenen"));
    fields_ = std::move(next);
    orderAssignments();
    changedFields();
}

WorksheetDraft::Map WorksheetDraft::content() const
{
    // Starting from the loaded record carries along the top-level keys this class does not know;
    // the keys it does know are overwritten below, even when their field is empty.
    auto record = fields_.base;
    record["titel"] = AnyValue(clipped(fields_.titel, titleLimit));
    record["inleiding"] = AnyValue(clipped(fields_.inleiding, introductionLimit));
    AnyValue::Array blocks;
    for (const auto& block : fields_.uitleg) {
        // The limit is checked against what has been written, so skipped blank blocks do not
        // count: with seven blocks of which two are blank, the other five are all kept.
        if (blocks.size() == maximumBlocks) break;
        if (blank(block.kop + block.tekst)) continue;
        blocks.push_back(AnyValue::map({{"kop", clipped(block.kop, titleLimit)}, {"tekst", clipped(block.tekst, blockTextLimit)}}));
    }
    record["uitleg"] = AnyValue(std::move(blocks));
    AnyValue::Array tasks;
    for (const auto& assignment : fields_.opdrachten) {
        // Blank assignments are written too. Past the limit the end of the list is dropped, which
        // means closing assignments go first while the list is in order.
        if (tasks.size() == maximumAssignments) break;
        tasks.emplace_back(assignment.record());
    }
    record["opdrachten"] = AnyValue(std::move(tasks));
    record["samenvatting"] = AnyValue(clipped(fields_.samenvatting, summaryLimit));
    record["verderOefenen"] = clippedLines(fields_.tipsTekst, maximumTips, lineLimit);
    return record;
}

std::string WorksheetDraft::computeSignature() const
{
    const auto encoded = json(AnyValue(content()));
    // Content that has no JSON form gives an empty signature.
    return encoded ? encoded->jsonString() : std::string();
}

const std::string& WorksheetDraft::signature() const
{
    // signedRevision_ starts at the highest 64-bit value while revision_ starts at 0, so the first
    // call computes even for an untouched draft. The returned reference is to the cache, whose
    // text is replaced by the first call after a change.
    if (signedRevision_ != revision_) {
        signature_ = computeSignature();
        signedRevision_ = revision_;
    }
    return signature_;
}

// Needs a title, at least one assignment and a text in each assignment; explanation blocks,
// summary and tips play no part.
bool WorksheetDraft::isComplete() const
{
    if (blank(fields_.titel) || fields_.opdrachten.empty()) return false;
    return std::ranges::none_of(fields_.opdrachten, [](const Assignment& assignment) { return blank(assignment.opdracht); });
}

void WorksheetDraft::addBlock()
{
    fields_.uitleg.push_back({newID(), {}, {}});
    changedFields();
}

void WorksheetDraft::addAssignment(std::string_view part)
{
    Assignment assignment;
    assignment.id = newID();
    assignment.onderdeel = std::string(part);
    assignment.antwoordRegels = 3;
    auto& list = fields_.opdrachten;
    if (part == "afsluiting") {
        list.push_back(std::move(assignment));
    } else {
        // With practice assignments in front, their number is also the index of the first closing
        // one: two practice and one closing give 2, and the new entry lands between them.
        const auto practice = std::ranges::count_if(list, [](const Assignment& entry) { return entry.onderdeel != "afsluiting"; });
        list.insert(list.begin() + practice, std::move(assignment));
    }
    changedFields();
}

// Signed numbers let a step before the start show up as a negative target instead of wrapping
// round. Both places must have the same onderdeel, which keeps a move from mixing practice and
// closing assignments.
bool WorksheetDraft::canMoveAssignment(std::ptrdiff_t index, std::ptrdiff_t offset) const
{
    const auto count = static_cast<std::ptrdiff_t>(fields_.opdrachten.size());
    const auto target = index + offset;
    if (index < 0 || index >= count || target < 0 || target >= count) return false;
    return fields_.opdrachten[static_cast<std::size_t>(index)].onderdeel == fields_.opdrachten[static_cast<std::size_t>(target)].onderdeel;
}

// Swaps the two entries rather than shifting those between: an offset of 2 on a, b, c gives c, b,
// a.
void WorksheetDraft::moveAssignment(std::ptrdiff_t index, std::ptrdiff_t offset)
{
    if (!canMoveAssignment(index, offset) || offset == 0) return;
    std::swap(fields_.opdrachten[static_cast<std::size_t>(index)], fields_.opdrachten[static_cast<std::size_t>(index + offset)]);
    changedFields();
}

void WorksheetDraft::orderAssignments()
{
    auto ordered = fields_.opdrachten;
    // The partition must be stable, since the order within each part is the user's own.
    std::ranges::stable_partition(ordered, [](const Assignment& entry) { return entry.onderdeel != "afsluiting"; });
    // Without this check a list already in order would still raise the revision and emit changed.
    if (ordered == fields_.opdrachten) return;
    fields_.opdrachten = std::move(ordered);
    changedFields();
}

std::vector<std::string> WorksheetDraft::lines(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // At the last line `end` equals the size, so `start` passes it and the loop stops; `<=` lets
    // an empty text or one ending in a line feed yield a last empty piece, which is then left out.
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        auto piece = text.substr(start, end - start);
        const auto first = piece.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            const auto last = piece.find_last_not_of(" \t");
            out.emplace_back(piece.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return out;
}

// Lines are not trimmed here, unlike in lines(), so typed indentation survives. Once maxLines is
// reached, further non-blank lines vanish with their line feed while blank ones still pass:
// "a\n\nb\nc\n" with two lines allowed becomes "a\n\nb\n".
std::string limitText(std::string_view text, std::size_t maxLength, std::size_t maxLines, bool wholeText)
{
    if (wholeText) return clipped(text, maxLength);
    std::string out;
    std::size_t counted = 0;
    bool first = true;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const bool blankPiece = piece.find_first_not_of(" \t") == std::string_view::npos;
        std::optional<std::string> kept;
        if (blankPiece) {
            kept = std::string(piece);
        } else if (++counted <= maxLines) {
            kept = clipped(piece, maxLength);
        }
        if (kept) {
            // A flag is used because `out` is still empty after a kept blank first line; testing
            // for emptiness would lose that line's feed.
            if (!first) out += '\n';
            out += *kept;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

} // namespace Korvane
