#include "ToolsOffice/FormulaEvaluator.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ToolsOffice {

namespace {

// A range is enumerated cell by cell; beyond one whole column's worth it is refused.
constexpr std::int64_t maximumRangeCells = 1048576;

std::string lowered(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string key(std::string_view sheet, std::string_view cell)
{
    std::string result;
    result.reserve(sheet.size() + cell.size() + 1);
    result.append(sheet).append("!").append(cell);
    return result;
}

// The cell part of a reference token: "$" removed, upper-cased, split at ":" without empty pieces.
std::vector<std::string> referencePieces(std::string_view cells)
{
    std::vector<std::string> pieces(1);
    for (char c : cells) {
        if (c == '$') continue;
        if (c == ':') {
            pieces.emplace_back();
            continue;
        }
        pieces.back() += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

} // namespace

FormulaEvaluator::FormulaEvaluator(const std::vector<std::pair<std::string, SheetCells>>& sheets)
{
    for (const auto& [name, cells] : sheets) {
        sheets_[name] = &cells;
        sheetNames_.push_back(name);
        auto& formulas = formulaCells_[name];
        formulas.clear();
        for (const auto& [cell, content] : cells)
            if (content.formula) formulas.push_back(cell);
    }
    std::size_t formulaCount = 0;
    for (const auto& [name, formulas] : formulaCells_) formulaCount += formulas.size();
    results_.reserve(formulaCount);
    ordered_.reserve(formulaCount);
}

std::unordered_map<std::string, CellValue> FormulaEvaluator::evaluateAll(const std::vector<std::pair<std::string, SheetCells>>& sheets)
{
    FormulaEvaluator evaluator(sheets);
    for (const auto& [name, cells] : sheets) {
        for (const auto& [cell, content] : cells)
            if (content.formula) evaluator.evaluateInDependencyOrder(name, cell);
    }
    return std::move(evaluator.results_);
}

// Evaluates the cells a formula depends on before the formula itself, with an explicit stack, so
// a long chain of cells never nests one evaluation per cell. A dependency met again while its own
// dependencies are still open lies on a cycle and fails, as the recursive rule would decide.
void FormulaEvaluator::evaluateInDependencyOrder(const std::string& sheet, const std::string& cell)
{
    struct Frame {
        std::string sheet;
        std::string cell;
        std::vector<std::string> dependencies; // keys
        std::size_t next = 0;
    };
    auto formulaOf = [this](const std::string& s, const std::string& c) -> const std::string* {
        const auto found = sheets_.find(s);
        if (found == sheets_.end()) return nullptr;
        const auto entry = found->second->find(c);
        if (entry == found->second->end() || !entry->second.formula) return nullptr;
        return &*entry->second.formula;
    };
    auto open = [&](const std::string& s, const std::string& c) {
        ordered_.insert(key(s, c));
        const std::string* formula = formulaOf(s, c);
        return Frame{s, c, formula ? formulaDependencies(s, *formula) : std::vector<std::string>{}, 0};
    };
    if (ordered_.contains(key(sheet, cell))) return;
    std::unordered_set<std::string> onStack{key(sheet, cell)};
    std::vector<Frame> stack{open(sheet, cell)};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.dependencies.size()) {
            const std::string dependency = top.dependencies[top.next++];
            if (onStack.contains(dependency)) {
                if (!results_.contains(dependency)) failed_.insert(dependency);
                continue;
            }
            if (ordered_.contains(dependency)) continue;
            const auto bang = dependency.rfind('!');
            onStack.insert(dependency);
            stack.push_back(open(dependency.substr(0, bang), dependency.substr(bang + 1)));
            continue;
        }
        (void)cellValue(top.sheet, top.cell);
        onStack.erase(key(top.sheet, top.cell));
        stack.pop_back();
    }
}

std::vector<std::string> FormulaEvaluator::formulaDependencies(const std::string& sheet, const std::string& formula) const
{
    std::vector<std::string> dependencies;
    const auto tokens = tokenizeFormula(formula);
    if (!tokens) return dependencies;
    for (const Token& token : *tokens) {
        if (token.kind != Token::Kind::ref) continue;
        const auto bang = token.text.rfind('!');
        const std::string_view prefix = bang == std::string::npos ? std::string_view{} : std::string_view(token.text).substr(0, bang + 1);
        const auto target = resolveSheetName(prefix, sheet);
        if (!target) continue;
        const SheetCells& cells = *sheets_.at(*target);
        const auto pieces = referencePieces(std::string_view(token.text).substr(bang == std::string::npos ? 0 : bang + 1));
        if (pieces.size() == 1) {
            const auto entry = cells.find(pieces[0]);
            if (entry != cells.end() && entry->second.formula) dependencies.push_back(key(*target, pieces[0]));
        } else if (pieces.size() == 2) {
            const auto range = parseCellRange(pieces[0], pieces[1]);
            if (!range || range->cellCount() > maximumRangeCells) continue;
            const auto& formulas = formulaCells_.at(*target);
            if (static_cast<std::size_t>(range->cellCount()) <= formulas.size()) {
                for (const std::string& name : cellNames(*range)) {
                    const auto entry = cells.find(name);
                    if (entry != cells.end() && entry->second.formula) dependencies.push_back(key(*target, name));
                }
            } else {
                for (const std::string& name : formulas) {
                    const auto reference = parseCellReference(name);
                    if (reference && range->contains(*reference)) dependencies.push_back(key(*target, name));
                }
            }
        }
    }
    return dependencies;
}

FormulaResult<CellValue> FormulaEvaluator::cellValue(const std::string& sheet, const std::string& cell)
{
    const auto found = sheets_.find(sheet);
    if (found == sheets_.end()) return CellValue::null();
    const auto entry = found->second->find(cell);
    if (entry == found->second->end()) return CellValue::null();
    if (!entry->second.formula) return entry->second.value;
    std::string cellKey = key(sheet, cell);
    if (const auto result = results_.find(cellKey); result != results_.end()) return result->second;
    if (pending_.contains(cellKey) || failed_.contains(cellKey)) return std::unexpected(Unsupported{});
    pending_.insert(cellKey);
    auto value = evaluateFormula(*entry->second.formula, sheet, *this);
    pending_.erase(cellKey);
    if (!value) {
        failed_.insert(std::move(cellKey));
        return std::unexpected(Unsupported{});
    }
    results_.emplace(std::move(cellKey), *value);
    return *value;
}

FormulaResult<Evaluated> FormulaEvaluator::evaluateReference(std::string_view token, std::string_view currentSheet)
{
    const auto bang = token.rfind('!');
    const std::string_view prefix = bang == std::string_view::npos ? std::string_view{} : token.substr(0, bang + 1);
    const std::string target = TRY(resolveSheetName(prefix, currentSheet));
    const auto pieces = referencePieces(token.substr(bang == std::string_view::npos ? 0 : bang + 1));
    if (pieces.size() == 2) {
        const CellRange range = TRY(parseCellRange(pieces[0], pieces[1]));
        if (range.cellCount() > maximumRangeCells) return std::unexpected(Unsupported{});
        std::vector<CellValue> values;
        values.reserve(static_cast<std::size_t>(range.cellCount()));
        for (const std::string& name : cellNames(range)) values.push_back(TRY(cellValue(target, name)));
        return Evaluated{std::move(values)};
    }
    if (pieces.size() == 1) return Evaluated{TRY(cellValue(target, pieces[0]))};
    return std::unexpected(Unsupported{});
}

FormulaResult<std::string> FormulaEvaluator::resolveSheetName(std::string_view prefix, std::string_view currentSheet) const
{
    if (prefix.empty()) return std::string(currentSheet);
    std::string_view name = prefix.substr(0, prefix.size() - 1);
    if (name.starts_with('\'')) name.remove_prefix(1);
    if (name.ends_with('\'')) name.remove_suffix(1);
    const std::string wanted = lowered(name);
    for (const std::string& sheet : sheetNames_)
        if (lowered(sheet) == wanted) return sheet;
    return std::unexpected(FormulaFailure{"#REF!"});
}

} // namespace ToolsOffice
