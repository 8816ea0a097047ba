// Evaluating every formula cell of a workbook once, following references across sheets.

#include "ToolsOffice/FormulaEvaluator.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"

namespace ToolsOffice {

namespace {

// A range is enumerated cell by cell; beyond one whole column's worth it is refused.
constexpr std::int64_t maximumRangeCells = 1048576;

std::string lowered(std::string_view text) { return lowercased(text); }

// The cell part of a reference token: "$" removed, upper-cased, split at ":" without empty pieces.
std::vector<std::string> referencePieces(std::string_view cells)
{
    // Starting with one empty piece lets the loop append to back() at once. "$b$2:c4" becomes "B2"
    // and "C4", the spelling that the keys of SheetCells use.
    std::vector<std::string> pieces(1);
    for (char c : cells) {
        if (c == '$') continue;
        if (c == ':') {
            pieces.emplace_back();
            continue;
        }
        pieces.back() += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // Empty pieces go, so "A1:" counts as the single cell A1 and a bare ":" leaves nothing.
    // Callers choose between cell and range by the number of pieces left.
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

} // namespace

// Indexes the workbook without copying cells: sheets and slots hold pointers into the given list,
// which must therefore outlive the evaluator and stay unchanged.
FormulaEvaluator::FormulaEvaluator(const std::vector<std::pair<std::string, SheetCells>>& sheets)
{
    for (const auto& [name, cells] : sheets) {
        sheetNames_.push_back(name);
        loweredSheetNames_.push_back(lowered(name));
        // The sheet's name pointer aims at the map's own key, which stays in place when an
        // unordered_map rehashes. With "Data" given twice, sheetNames_ gets two entries but
        // sheets_ keeps one, now showing the second one's cells.
        const auto [at, added] = sheetIndexes_.emplace(name, sheets_.size());
        if (added) sheets_.push_back(Sheet{&at->first, &cells, {}, {}});
        else sheets_[at->second] = Sheet{&at->first, &cells, {}, {}};
    }
    // Slots are numbered only after all sheets are settled, so a sheet replaced by a later
    // duplicate contributes none.
    for (std::size_t index = 0; index < sheets_.size(); ++index) {
        Sheet& sheet = sheets_[index];
        for (const auto& [cell, content] : *sheet.cells) {
            if (!content.formula) continue;
            sheet.formulaSlots.emplace(cell, slots_.size());
            sheet.slots.push_back(slots_.size());
            slots_.push_back(Slot{index, &cell, &*content.formula, State::open, CellValue::null()});
        }
    }
    // One flag per slot, set when a walk first opens it. It spans all walks of evaluateAll, so no
    // formula is walked twice.
    ordered_.assign(slots_.size(), 0);
}

std::unordered_map<std::string, CellValue> FormulaEvaluator::evaluateAll(const std::vector<std::pair<std::string, SheetCells>>& sheets)
{
    FormulaEvaluator evaluator(sheets);
    // Every slot starts a walk, since a formula nobody refers to would otherwise stay open. Slots
    // an earlier walk reached return immediately.
    for (std::size_t slot = 0; slot < evaluator.slots_.size(); ++slot) evaluator.evaluateInDependencyOrder(slot);
    std::unordered_map<std::string, CellValue> results;
    results.reserve(evaluator.slots_.size());
    for (const Slot& slot : evaluator.slots_)
        if (slot.state == State::done) results.emplace(*evaluator.sheets_[slot.sheet].name + "!" + *slot.cell, slot.value);
    return results;
}

// Evaluates the cells a formula depends on before the formula itself, with an explicit stack, so
// a long chain of cells never nests one evaluation per cell. A dependency met again while its own
// dependencies are still open lies on a cycle and fails, as the recursive rule would decide.
void FormulaEvaluator::evaluateInDependencyOrder(std::size_t first)
{
    if (ordered_[first]) return;
    // A formula whose dependencies are being worked off; next is the position of the first one not
    // yet looked at.
    struct Frame {
        std::size_t slot;
        std::vector<std::size_t> dependencies;
        std::size_t next = 0;
    };
    std::vector<unsigned char> onStack; // grown on demand: most walks are short
    auto mark = [&onStack](std::size_t slot, unsigned char value) {
        if (slot >= onStack.size()) onStack.resize(slot + 1, 0);
        onStack[slot] = value;
    };
    auto open = [&](std::size_t slot) {
        ordered_[slot] = 1;
        mark(slot, 1);
        return Frame{slot, formulaDependencies(slot), 0};
    };
    std::vector<Frame> stack{open(first)};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.dependencies.size()) {
            const std::size_t dependency = top.dependencies[top.next++];
            // This test must come before the ordered_ test, because a slot on the stack is already
            // flagged there. With A1 = B1 and B1 = A1, the walk opens A1, then B1, and meets A1
            // again: A1 fails here, B1 fails when it reads A1, and A1 is then popped as failed.
            if (dependency < onStack.size() && onStack[dependency]) {
                if (slots_[dependency].state == State::open) slots_[dependency].state = State::failed;
                continue;
            }
            // Ordered but not on the stack means its walk is finished and its state is settled.
            if (ordered_[dependency]) continue;
            // Pushing may move the frames, so top must not be used after this line.
            stack.push_back(open(dependency));
            continue;
        }
        // All dependencies are settled by now, so slotValue finds their results stored instead of
        // descending into them. The index is copied because the frame is popped below.
        const std::size_t slot = top.slot;
        (void)slotValue(slot);
        mark(slot, 0);
        stack.pop_back();
    }
}

// Reads dependencies from the tokens alone, without computing anything. References that cannot be
// resolved are skipped here, since evaluateReference reports them when the formula runs. The list
// may hold duplicates, which the walk tolerates.
std::vector<std::size_t> FormulaEvaluator::formulaDependencies(std::size_t slot) const
{
    std::vector<std::size_t> dependencies;
    const auto tokens = tokenizeFormula(*slots_[slot].formula);
    if (!tokens) return dependencies;
    for (const Token& token : *tokens) {
        if (token.kind != Token::Kind::ref) continue;
        // The last "!" is the separator, so one inside a quoted sheet name does no harm. The
        // prefix keeps its "!", as resolveSheetName expects.
        const auto bang = token.text.rfind('!');
        const std::string_view prefix = bang == std::string::npos ? std::string_view{} : std::string_view(token.text).substr(0, bang + 1);
        const auto target = resolveSheetName(prefix, *sheets_[slots_[slot].sheet].name);
        if (!target) continue;
        // The index is always present: resolveSheetName returns either the current sheet's name or
        // one from sheetNames_, and both are keys of sheetIndexes_.
        const Sheet& sheet = sheets_[*sheetIndex(*target)];
        const auto pieces = referencePieces(std::string_view(token.text).substr(bang == std::string::npos ? 0 : bang + 1));
        if (pieces.size() == 1) {
            if (const auto found = sheet.formulaSlots.find(pieces[0]); found != sheet.formulaSlots.end()) dependencies.push_back(found->second);
        } else if (pieces.size() == 2) {
            const auto range = parseCellRange(pieces[0], pieces[1]);
            if (!range || range->cellCount() > maximumRangeCells) continue;
            // Takes the cheaper way round. For A1:B3, six cells, a sheet with ten formulas is
            // probed by name six times, while one with four formulas has those four tested against
            // the range.
            if (static_cast<std::size_t>(range->cellCount()) <= sheet.slots.size()) {
                for (const std::string& name : cellNames(*range))
                    if (const auto found = sheet.formulaSlots.find(name); found != sheet.formulaSlots.end()) dependencies.push_back(found->second);
            } else {
                for (const std::size_t candidate : sheet.slots) {
                    const auto reference = parseCellReference(*slots_[candidate].cell);
                    if (reference && range->contains(*reference)) dependencies.push_back(candidate);
                }
            }
        }
    }
    return dependencies;
}

std::optional<std::size_t> FormulaEvaluator::sheetIndex(std::string_view name) const
{
    const auto found = sheetIndexes_.find(std::string(name));
    if (found == sheetIndexes_.end()) return std::nullopt;
    return found->second;
}

// Computes a slot at most once and keeps the outcome. Evaluation comes back here through
// evaluateReference and cellValue, and the pending state stops a formula that reaches itself.
FormulaResult<CellValue> FormulaEvaluator::slotValue(std::size_t index)
{
    Slot& slot = slots_[index];
    switch (slot.state) {
    case State::done: return slot.value;
    case State::pending:
    case State::failed: return std::unexpected(Unsupported{}); // a cycle, or failed before
    case State::open: break;
    }
    slot.state = State::pending;
    auto value = evaluateFormula(*slot.formula, *sheets_[slot.sheet].name, *this);
    // The slot vector never grows during evaluation, so the reference stays valid.
    if (!value) {
        // The specific error is dropped: a cell reading a failed cell gets Unsupported, whatever
        // the cause was.
        slot.state = State::failed;
        return std::unexpected(Unsupported{});
    }
    slot.state = State::done;
    slot.value = *value;
    return slot.value;
}

// Expects the sheet name spelled exactly as given and the cell in upper case without "$". Unknown
// sheets and absent cells read as null, not as errors.
FormulaResult<CellValue> FormulaEvaluator::cellValue(const std::string& sheetName, const std::string& cell)
{
    const auto index = sheetIndex(sheetName);
    if (!index) return CellValue::null();
    const Sheet& sheet = sheets_[*index];
    // Formula cells are looked up first, so the value stored beside a formula is never used, even
    // when the formula fails.
    if (const auto slot = sheet.formulaSlots.find(cell); slot != sheet.formulaSlots.end()) return slotValue(slot->second);
    const auto entry = sheet.cells->find(cell);
    if (entry == sheet.cells->end()) return CellValue::null();
    return entry->second.value;
}

FormulaResult<Evaluated> FormulaEvaluator::evaluateReference(std::string_view token, std::string_view currentSheet)
{
    const auto bang = token.rfind('!');
    const std::string_view prefix = bang == std::string_view::npos ? std::string_view{} : token.substr(0, bang + 1);
    const std::string target = TRY(resolveSheetName(prefix, currentSheet));
    const auto pieces = referencePieces(token.substr(bang == std::string_view::npos ? 0 : bang + 1));
    if (pieces.size() == 2) {
        const CellRange range = TRY(parseCellRange(pieces[0], pieces[1]));
        // Checked before the reserve, so a huge range is refused without allocating for it.
        if (range.cellCount() > maximumRangeCells) return std::unexpected(Unsupported{});
        std::vector<CellValue> values;
        values.reserve(static_cast<std::size_t>(range.cellCount()));
        // One failing cell fails the whole range. Blank cells stay in as nulls, which keeps
        // positions aligned for functions that pair two ranges, such as SUMIF.
        for (const std::string& name : cellNames(range)) values.push_back(TRY(cellValue(target, name)));
        return Evaluated{std::move(values)};
    }
    if (pieces.size() == 1) return Evaluated{TRY(cellValue(target, pieces[0]))};
    // No pieces, or three and more as in "A1:B2:C3".
    return std::unexpected(Unsupported{});
}

FormulaResult<std::string> FormulaEvaluator::resolveSheetName(std::string_view prefix, std::string_view currentSheet) const
{
    if (prefix.empty()) return std::string(currentSheet);
    // Drops the final "!" and then the quotes: "'Q1 Data'!" is looked up as "q1 data".
    std::string_view name = prefix.substr(0, prefix.size() - 1);
    if (name.starts_with('\'')) name.remove_prefix(1);
    if (name.ends_with('\'')) name.remove_suffix(1);
    const std::string wanted = lowered(name);
    // Case is ignored and the first match wins. The name goes back in its input spelling, because
    // sheetIndex compares exactly.
    for (std::size_t i = 0; i < sheetNames_.size(); ++i)
        if (loweredSheetNames_[i] == wanted) return sheetNames_[i];
    return std::unexpected(FormulaFailure{"#REF!"});
}

} // namespace ToolsOffice
