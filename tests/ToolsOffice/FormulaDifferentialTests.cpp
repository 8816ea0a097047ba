// Compares the formula engine with independent engines (npm "@formulajs/formulajs" and
// "hyperformula", installed by scripts/bootstrap into the npm cache folder, and LibreOffice's
// recalculation of a workbook) on a generated table of argument sets. Every difference must fall
// under one of the explained rules below; the tests print how many cases each rule covers.
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/FormulaParser.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorkbookWriter.h"

#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace ToolsOffice;

namespace {

// One argument as our formulas, hyperformula's formulas (TRUE() for TRUE) and formulajs calls write it.
struct Argument {
    // The predicates further down (isText, isBoolean, isRange, isError) classify an argument by
    // this spelling, so changing how it is written also changes which rules can explain a
    // difference.
    std::string formula;
    std::string hyper;
    // Besides being sent to the script, this form is read by isCell, and the rounding rules parse
    // it to get the number of digits.
    std::string js;
};

Argument number(double x)
{
    const std::string text = formatCellNumber(x);
    // Brackets keep the sign with the number next to an operator: -3 squared must be written
    // (-3)^2, because engines differ on how -3^2 is read. A JavaScript call argument needs no
    // brackets.
    if (x < 0) return {"(" + text + ")", "(" + text + ")", text};
    return {text, text, text};
}
// Formulas double a quote inside a text, JavaScript puts a backslash before it: a"b becomes "a""b"
// for the formulas and "a\"b" for the call.
Argument text(const std::string& t)
{
    std::string js = "\"";
    for (char c : t) js += c == '"' ? std::string("\\\"") : std::string(1, c);
    js += "\"";
    std::string quoted = "\"";
    for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    return {quoted, quoted, js};
}
Argument boolean(bool b) { return {b ? "TRUE" : "FALSE", b ? "TRUE()" : "FALSE()", b ? "true" : "false"}; }
// cell, range and error in the JavaScript form are helper calls that the Node script has to
// provide; it gets the data cells in the same input file.
Argument cell(const std::string& name) { return {name, name, "cell(\"" + name + "\")"}; }
Argument range(const std::string& from, const std::string& to)
{
    return {from + ":" + to, from + ":" + to, "range(\"" + from + "\",\"" + to + "\")"};
}
// The error comes from a real division in both formula dialects. isError recognises it by exactly
// this text.
Argument divisionError() { return {"(1/0)", "(1/0)", "error(\"#DIV/0!\")"}; }

// The shared data sheet: numbers, numeric and other texts, booleans, an empty cell.
const std::vector<std::pair<std::string, CellValue>>& dataCells()
{
    // A4 is left out on purpose of being the empty cell. A6 and B6 differ only in case, for the
    // case-insensitive comparisons, and B1:B5 must stay purely numeric because the criteria rule
    // relies on it.
    static const std::vector<std::pair<std::string, CellValue>> cells{
        {"A1", CellValue::number(1)},       {"A2", CellValue::text("2")},      {"A3", CellValue::boolean(true)},
        {"A5", CellValue::number(-4.5)},    {"A6", CellValue::text("apple")},  {"A7", CellValue::number(10)},
        {"A8", CellValue::boolean(false)},  {"A9", CellValue::number(0)},      {"A10", CellValue::number(7.25)},
        {"B1", CellValue::number(3)},       {"B2", CellValue::number(5)},      {"B3", CellValue::number(-2)},
        {"B4", CellValue::number(8)},       {"B5", CellValue::number(1.5)},    {"B6", CellValue::text("Apple")},
        {"B7", CellValue::number(6)},       {"B8", CellValue::number(2.675)},  {"B9", CellValue::number(9)},
        {"B10", CellValue::number(5)},
    };
    return cells;
}

// Gives a value one textual form with a type mark in front, so that the number 2 (n:2) and the
// text 2 (s:"2") never compare equal. Errors get the mark e: elsewhere, and an empty value is the
// bare word null.
std::string encode(const CellValue& v)
{
    switch (v.kind()) {
    case CellValue::Kind::number: {
        std::ostringstream out;
        // Seventeen significant digits are enough to read back the same double.
        out.precision(17);
        out << v.asNumber();
        return "n:" + out.str();
    }
    case CellValue::Kind::string: {
        std::string json = "\"";
        for (char c : v.asText()) json += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return "s:" + json + "\"";
    }
    case CellValue::Kind::boolean: return v.asBoolean() ? "b:true" : "b:false";
    case CellValue::Kind::null: return "null";
    }
    return {};
}

// One row of the table, with the same expression written for each engine. The name and the
// arguments are kept beside the finished strings because the rules decide by them.
struct Case {
    std::string name; // function or operator
    std::vector<Argument> arguments;
    std::string formula;
    std::string hyper;
    std::string call; // formulajs, empty when it has no counterpart
};

// Builds the three spellings side by side. ROUND with -2.5 and 1 gives ROUND((-2.5),1) for the
// formula engines and ROUND(-2.5,1) for formulajs. With no arguments the result is just the name
// and a pair of brackets.
Case functionCase(const std::string& name, std::vector<Argument> arguments, bool viaFormulajs = true)
{
    Case c{name, std::move(arguments), name + "(", name + "(", viaFormulajs ? name + "(" : ""};
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
        const std::string separator = i ? "," : "";
        c.formula += separator + c.arguments[i].formula;
        c.hyper += separator + c.arguments[i].hyper;
        if (viaFormulajs) c.call += separator + c.arguments[i].js;
    }
    c.formula += ")";
    c.hyper += ")";
    if (viaFormulajs) c.call += ")";
    return c;
}

// Operators have no formulajs call, so these cases are compared with hyperformula and LibreOffice
// only.
Case operatorCase(const std::string& op, const Argument& a, const Argument& b)
{
    return Case{op, {a, b}, a.formula + op + b.formula, a.hyper + op + b.hyper, ""};
}

// The order of the cases is fixed, and both tests depend on it: results are matched to cases by
// position, as a line number in the script's output or as a row in the workbook.
std::vector<Case> generateCases()
{
    // Chosen for the places where engines read values differently: a number that prints with an
    // exponent, a decimal comma, a number inside spaces, an empty text, cells holding texts, and
    // an empty cell.
    const std::vector<Argument> scalars{
        number(0), number(1), number(-2.5), number(2.675), number(1234.5678), number(1e-7), number(3), number(0.5),
        text(""), text("abc"), text("2"), text(" 3 "), text("1,5"), boolean(true), boolean(false), cell("A4"),
        cell("A2"), cell("A6"), divisionError(),
    };
    // A4:A4 is a range that holds nothing, and A6:B7 spans two columns with mixed types.
    const std::vector<Argument> ranges{range("A1", "A10"), range("B1", "B10"), range("A1", "A3"), range("A4", "A4"), range("A6", "B7")};
    std::vector<Case> cases;
    const std::vector<std::string> variadic{"SUM", "AVERAGE", "MIN", "MAX", "MEDIAN", "COUNT", "COUNTA", "AND", "OR", "CONCAT", "CONCATENATE"};
    for (const std::string& name : variadic) {
        // A call without arguments is included because our engine has no minimum argument count.
        cases.push_back(functionCase(name, {}));
        for (const Argument& a : scalars) cases.push_back(functionCase(name, {a}));
        for (const Argument& r : ranges) cases.push_back(functionCase(name, {r}));
        for (const Argument& a : scalars)
            for (const Argument& b : {number(4), range("A1", "A10"), text("7"), boolean(false)}) cases.push_back(functionCase(name, {a, b}));
        cases.push_back(functionCase(name, {range("A1", "A10"), range("B1", "B10"), number(2)}));
    }
    for (std::string name : {"ROUND", "ROUNDUP", "ROUNDDOWN"}) {
        for (const Argument& x : scalars)
            for (double digits : {0.0, 1.0, 2.0, -1.0, -2.0}) cases.push_back(functionCase(name, {x, number(digits)}));
        // Mostly halves and numbers such as 1.005 whose stored double lies just beside the decimal
        // value, where rounding methods part ways. The 1.5 gives a fractional digit count, which
        // has a rule of its own.
        for (double x : {2.5, -2.5, 1.005, 2.675, -0.4, 3.0000000001, 1234.0, 0.285, 1.45, -1.45, 1e15 + 0.5})
            for (double digits : {0.0, 2.0, 1.5, -2.0}) cases.push_back(functionCase(name, {number(x), number(digits)}));
        cases.push_back(functionCase(name, {range("A1", "A3"), number(0)}));
        cases.push_back(functionCase(name, {number(2.5), boolean(true)}));
    }
    for (std::string name : {"ABS", "SQRT", "NOT"}) {
        for (const Argument& x : scalars) cases.push_back(functionCase(name, {x}));
        cases.push_back(functionCase(name, {range("A1", "A3")}));
    }
    const std::vector<Argument> conditions{number(1), number(0), boolean(true), boolean(false), text("abc"), text("1"), cell("A4"), number(-2.5), divisionError()};
    for (const Argument& c : conditions) {
        // The shorter forms leave out one or both branches; the last form returns an empty cell
        // when the condition holds.
        cases.push_back(functionCase("IF", {c}));
        cases.push_back(functionCase("IF", {c, text("yes")}));
        cases.push_back(functionCase("IF", {c, text("yes"), number(7)}));
        cases.push_back(functionCase("IF", {c, cell("A4"), boolean(false)}));
    }
    // Covers each comparison operator, a criterion without an operand, a wildcard, texts in
    // different case, and a number both as a value and as a text.
    const std::vector<Argument> criteria{
        text(">5"), text("<>"), text(""), text("apple"), text("APPLE"), number(5), text("=5"), text("<>5"), text(">=0"),
        text("a*"), boolean(true), text("<0"), text("2"), number(2), text(">apple"), text("<=1"), cell("A4"), text("=apple"),
    };
    for (const Argument& r : {range("A1", "A10"), range("B1", "B10"), range("A1", "B10"), range("B1", "B5")}) {
        for (const Argument& c : criteria) {
            cases.push_back(functionCase("COUNTIF", {r, c}));
            cases.push_back(functionCase("SUMIF", {r, c}));
            // The sum range always has 10 cells, while A1:B10 has 20 and B1:B5 has 5, so these two
            // give the cases of unequal size.
            cases.push_back(functionCase("SUMIF", {r, c, range("B1", "B10")}));
        }
    }
    const std::vector<Argument> operands{
        number(0), number(2), number(-3), number(0.5), text("abc"), text("ABC"), text("2"), text(""), boolean(true),
        boolean(false), cell("A4"), divisionError(),
    };
    // Twelve operators over all pairs of twelve operands, 1728 cases, including an operand paired
    // with itself.
    for (std::string op : {"+", "-", "*", "/", "^", "&", "=", "<>", "<", ">", "<=", ">="})
        for (const Argument& a : operands)
            for (const Argument& b : operands) cases.push_back(operatorCase(op, a, b));
    for (const Argument& a : operands) {
        cases.push_back(Case{"%", {a}, a.formula + "%", a.hyper + "%", ""});
        // The sign goes before the bracketed form, so -3 becomes -(-3) and not two minus signs in
        // a row.
        cases.push_back(Case{"neg", {a}, "-" + a.formula, "-" + a.hyper, ""});
    }
    // These have no argument list, so a rule that looks for a kind of argument cannot cover them;
    // the chained comparison has a rule keyed to its exact formula.
    for (std::string precedence : {"-2^2", "2^3^2", "1+2*3", "1+1=2", "1<2<3", "2*3&4", "-5%", "2^-1", "1&2+3", "(1+2)*3"})
        cases.push_back(Case{"precedence", {}, precedence, precedence, ""});
    return cases;
}

// Evaluates the case with our engine on the data cells and encodes the outcome like the others. A
// formula error becomes e: and its code; any other failure becomes the word unsupported, which no
// encoded value equals.
std::string ours(const Case& c)
{
    SheetCells cells;
    for (const auto& [name, v] : dataCells()) cells[name] = FormulaCell{v, std::nullopt};
    // The sheet name must be the one passed to evaluateFormula, since references without a sheet
    // are looked up there.
    const std::vector<std::pair<std::string, SheetCells>> sheets{{"Sheet1", cells}};
    FormulaEvaluator evaluator(sheets);
    const auto result = evaluateFormula(c.formula, "Sheet1", evaluator);
    if (result) return encode(*result);
    if (const auto* failure = std::get_if<FormulaFailure>(&result.error())) return "e:" + failure->code;
    return "unsupported";
}

// Texts, booleans, errors and empty values must match exactly; only two numbers get a margin.
bool same(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    if (a.starts_with("n:") && b.starts_with("n:")) {
        const double x = std::strtod(a.c_str() + 2, nullptr);
        const double y = std::strtod(b.c_str() + 2, nullptr);
        // The margin is relative above 1 and absolute below it: 1234.5678 may differ by about
        // 0.0000012, while 0 may differ by 0.000000001.
        return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
    }
    return false;
}

// A disagreement as the rules see it. The case is held by reference, so an observation must not
// outlive the vector of cases.
struct Observation {
    const Case& c;
    std::string engine;
    std::string ours;
    std::string theirs;
};

// False for a case without arguments.
[[maybe_unused]] bool hasArgument(const Case& c, const std::function<bool(const Argument&)>& test)
{
    return std::any_of(c.arguments.begin(), c.arguments.end(), test);
}
// True for a text written in the formula itself; a cell that holds a text is recognised by isCell
// instead.
[[maybe_unused]] bool isText(const Argument& a) { return a.formula.starts_with("\""); }
[[maybe_unused]] bool isBoolean(const Argument& a) { return a.formula == "TRUE" || a.formula == "FALSE"; }
[[maybe_unused]] bool isRange(const Argument& a) { return a.formula.find(':') != std::string::npos; }
[[maybe_unused]] bool isError(const Argument& a) { return a.formula == "(1/0)"; }

// The reason is also the key under which covered cases are counted, so two rules with the same
// wording would share one count.
struct Explanation {
    std::string reason;
    std::function<bool(const Observation&)> applies;
};

bool isCell(const Argument& a) { return a.js.starts_with("cell("); }
bool isComparison(const std::string& name) { return name == "=" || name == "<>" || name == "<" || name == ">" || name == "<=" || name == ">="; }
// IF and NOT count as numeric because their argument is read as a number. AND, OR, the counting
// functions and the joining functions are not listed; rules of their own cover them.
bool isNumericFunction(const std::string& name)
{
    return name == "SUM" || name == "AVERAGE" || name == "MIN" || name == "MAX" || name == "MEDIAN" || name == "ABS" || name == "SQRT" ||
           name == "NOT" || name == "ROUND" || name == "ROUNDUP" || name == "ROUNDDOWN" || name == "IF";
}
bool isArithmetic(const std::string& name) { return name == "+" || name == "-" || name == "*" || name == "/" || name == "^" || name == "%" || name == "neg"; }
// A value given directly that is not a number: a text, a boolean, or a reference to one cell.
bool isDirectNonNumber(const Argument& a) { return isText(a) || isBoolean(a) || isCell(a); }
// What remains once texts, booleans, cells, ranges and the error are excluded, which leaves the
// arguments made by number().
bool isPlainNumber(const Argument& a) { return !isDirectNonNumber(a) && !isRange(a) && !isError(a); }

// Replaces every occurrence, also inside a longer text: "trueabc" becomes "TRUEabc".
std::string upperBooleans(std::string text)
{
    for (const auto& [from, to] : {std::pair{std::string("true"), std::string("TRUE")}, std::pair{std::string("false"), std::string("FALSE")}})
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// Skips the two characters of the type mark, so the caller must have checked that the result
// starts with n:.
double numberOf(const std::string& encoded) { return std::strtod(encoded.c_str() + 2, nullptr); }

// Each rule names the behaviour of our engine that the other engine does not share.
std::vector<Explanation> differenceRules()
{
    // The first rule that applies gets the case, so the order decides under which reason a
    // difference is counted, but not whether it is explained.
    return {
        {"booleans become the texts true and false in concatenation (textForm)", [](const Observation& o) {
             // Only our text is converted. The other engine must already write TRUE or FALSE, and
             // the rest of the text must be the same.
             return o.ours.starts_with("s:") && o.theirs.starts_with("s:") && upperBooleans(o.ours) == o.theirs;
         }},
        {"no minimum argument count: missing arguments read as 0 or empty", [](const Observation& o) {
             // Looks at the other engine's error and the argument count only: no arguments at all,
             // or IF without any branch.
             return (o.theirs == "e:#N/A" || o.theirs == "e:#VALUE!") && (o.c.arguments.empty() || (o.c.name == "IF" && o.c.arguments.size() < 2));
         }},
        {"CONCAT is not a hyperformula function", [](const Observation& o) {
             return o.engine == "hyperformula" && o.c.name == "CONCAT" && o.theirs == "e:#NAME?";
         }},
        {"every argument is evaluated before the call: an argument's error fails it", [](const Observation& o) {
             // Requires that our result is the argument's own error, so an error argument that
             // gives anything else here still needs another rule.
             return hasArgument(o.c, isError) && o.ours == "e:#DIV/0!";
         }},
        {"the divisor is tested first: x/0 is #DIV/0! whatever x is", [](const Observation& o) {
             // With "abc"/0 our engine reports the zero divisor, while the other reports the text
             // it cannot read as a number.
             return o.c.name == "/" && o.ours == "e:#DIV/0!" && o.theirs == "e:#VALUE!";
         }},
        {"a chained comparison compares the boolean result as a number (1<2<3 is TRUE)", [](const Observation& o) {
             // 1<2 is TRUE, TRUE is read as 1, and 1<3 is TRUE again.
             return o.c.name == "precedence" && o.c.formula == "1<2<3";
         }},
        {"comparison: numeric when either side is a number (text read by numberValue), else lower-cased text forms; no type order",
         [](const Observation& o) { return isComparison(o.c.name) && hasArgument(o.c, isDirectNonNumber); }},
        {"a value given directly is read by numberValue: text with the first comma as point, booleans 1/0, empty 0, other text #VALUE!",
         [](const Observation& o) {
             // Looks at the inputs and not at the results, so it covers any difference for these
             // functions and operators once a text, boolean or single cell is given directly.
             return (isNumericFunction(o.c.name) || isArithmetic(o.c.name)) && hasArgument(o.c, isDirectNonNumber);
         }},
        {"ranges contribute only their number cells (texts and booleans skipped)", [](const Observation& o) {
             // Limited to formulajs: if hyperformula or LibreOffice disagrees on the same range,
             // this rule does not explain it.
             return isNumericFunction(o.c.name) && hasArgument(o.c, isRange) && o.engine == "formulajs";
         }},
        {"MEDIAN without numbers is #NUM!", [](const Observation& o) { return o.c.name == "MEDIAN" && o.ours == "e:#NUM!"; }},
        {"AND and OR read every text as a number, also in ranges; AND takes an empty value as FALSE, OR skips it",
         [](const Observation& o) {
             return (o.c.name == "AND" || o.c.name == "OR") && (hasArgument(o.c, isDirectNonNumber) || hasArgument(o.c, isRange));
         }},
        {"COUNT counts number values only; COUNTA skips empty texts", [](const Observation& o) {
             return (o.c.name == "COUNT" || o.c.name == "COUNTA") && hasArgument(o.c, isDirectNonNumber);
         }},
        {"IF returns the chosen argument unchanged: an empty cell stays empty", [](const Observation& o) {
             // Other engines may turn the empty cell into 0 or an empty text; this covers whatever
             // they return as long as ours is empty.
             return o.c.name == "IF" && o.ours == "null";
         }},
        {"rounding adds a 1e-9 nudge before rounding (ROUND(1.005,2) is 1.01)", [](const Observation& o) {
             // All arguments must be plain numbers, so rounding a text or a cell is left to the
             // rule on directly given values.
             if (!o.c.name.starts_with("ROUND") || !std::all_of(o.c.arguments.begin(), o.c.arguments.end(), isPlainNumber)) return false;
             if (!o.ours.starts_with("n:") || !o.theirs.starts_with("n:")) return false;
             // The JavaScript form is parsed because it has no brackets: strtod would read the
             // formula form (-2) as 0.
             const double digits = o.c.arguments.size() > 1 ? std::strtod(o.c.arguments[1].js.c_str(), nullptr) : 0;
             if (digits != std::trunc(digits)) return false;
             // The nudge can move a result by one rounding step at most: 0.01 for 2 digits, 100
             // for -2. The small factor absorbs floating-point error in the subtraction, and a
             // larger gap stays unexplained.
             return std::fabs(numberOf(o.ours) - numberOf(o.theirs)) <= std::pow(10.0, -digits) * 1.000001;
         }},
        {"rounding uses fractional digits unrounded (steps of 10^-digits), where others truncate them or give NaN",
         [](const Observation& o) {
             if (!o.c.name.starts_with("ROUND") || o.c.arguments.size() < 2) return false;
             const double digits = std::strtod(o.c.arguments[1].js.c_str(), nullptr);
             // Whole digit counts belong to the rule above; this one takes cases such as
             // ROUND(2.5,1.5).
             return digits != std::trunc(digits);
         }},
        {"SUMIF pairs values and sum values by position: a sum range of another size is used as far as it reaches",
         [](const Observation& o) {
             // Counts the cells of a reference. Without a colon find gives npos, and npos + 1
             // wraps round to 0, so both halves are the full name and the count is 1. A reference
             // that cannot be parsed counts as 0.
             const auto size = [](const Argument& a) {
                 const auto from = parseCellReference(a.formula.substr(0, a.formula.find(':')));
                 const auto to = parseCellReference(a.formula.substr(a.formula.find(':') + 1));
                 return from && to ? CellRange{*from, *to}.cellCount() : 0;
             };
             return o.c.name == "SUMIF" && o.c.arguments.size() == 3 && isRange(o.c.arguments[0]) && size(o.c.arguments[0]) != size(o.c.arguments[2]);
         }},
        {"criteria: a numeric operand matches number cells only; texts compare case-insensitively by code point with all six operators; "
         "no wildcards; an empty criterion matches empty cells and empty texts",
         [](const Observation& o) {
             // B1:B5 holds numbers only: with a numeric criterion there is nothing to explain.
             if ((o.c.name != "COUNTIF" && o.c.name != "SUMIF") || o.c.arguments.size() < 2) return false;
             const Argument& criterion = o.c.arguments[1];
             // Finds the first character after the quotes and operators: 5 in ">5", a in ">apple",
             // and nothing in "<>", which therefore is not numeric.
             const auto operand = criterion.formula.find_first_not_of("\"<>=");
             const bool numericCriterion = isPlainNumber(criterion) ||
                                           (isText(criterion) && operand != std::string::npos && std::isdigit(static_cast<unsigned char>(criterion.formula[operand])));
             // These cases must agree outright. B1:B5 holds 3, 5, -2, 8 and 1.5, so COUNTIF with
             // ">5" has to give 1 in each engine and SUMIF has to give 8.
             const bool numbersOnly = o.c.arguments.front().formula == "B1:B5" && numericCriterion;
             return (o.c.name == "COUNTIF" || o.c.name == "SUMIF") && !numbersOnly;
         }},
    };
}

} // namespace

// Sends the whole table to a Node script in one run, reads back two results per case, and requires
// that each one equals ours or falls under a rule.
TEST(FormulaDifferentialTests, FunctionsAndOperatorsAgreeOrDifferByRule)
{
    const auto folder = TestSupport::npmCacheFolder("formula-engines");
    // The variable holds the path of the script; without it, or without the installed packages,
    // there is nothing to compare with and the test is skipped.
    const char* scriptVariable = std::getenv("KORVANE_FORMULA_SCRIPT");
    if (!std::filesystem::exists(folder / "node_modules" / "hyperformula" / "package.json") || !scriptVariable)
        GTEST_SKIP() << "formula engines not installed in " << folder << " (scripts/bootstrap installs them with npm)";
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";

    const auto cases = generateCases();
    // The process id keeps test runs that happen at the same time out of each other's files.
    const auto work = std::filesystem::temp_directory_path() / ("formula-differential-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    {
        // The inner block closes the stream, so the input is fully written before the script
        // starts to read it.
        std::ofstream input(work / "input.txt");
        for (const auto& [name, v] : dataCells()) input << "cell\t" << name << "\t" << encode(v) << "\n";
        // Fields are separated by tabs and cases by line ends. An operator case has an empty last
        // field.
        for (const Case& c : cases) input << "case\t" << c.hyper << "\t" << c.call << "\n";
    }
    const std::string command = "node '" + std::string(scriptVariable) + "' '" + folder.string() + "' '" + (work / "input.txt").string() + "' '" +
                                (work / "output.txt").string() + "'";
    // When the script fails the test ends here, before the work folder is removed, so its input
    // file is still there.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::pair<std::string, std::string>> theirs;
    {
        std::ifstream output(work / "output.txt");
        std::string line;
        while (std::getline(output, line)) {
            const auto tab = line.find('\t');
            // A line holds the formulajs result, a tab and the hyperformula result.
            theirs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    std::filesystem::remove_all(work);
    // Results belong to cases by position only, so a missing or extra line would shift all that
    // follow. The check comes before the indexing.
    ASSERT_EQ(theirs.size(), cases.size());

    const std::vector<Explanation> explanations = differenceRules();
    std::map<std::string, int> explained;
    std::vector<std::string> unexplained;
    int agreements = 0;
    int comparisons = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string mine = ours(cases[i]);
        for (const auto& [engine, result] : {std::pair{std::string("formulajs"), theirs[i].first}, std::pair{std::string("hyperformula"), theirs[i].second}}) {
            // A dash means that the engine has no result for this case; it counts neither as a
            // comparison nor as an agreement.
            if (result == "-") continue;
            ++comparisons;
            // Equality is tested first, so the printed counts show only cases where a rule was
            // really needed.
            if (same(mine, result)) {
                ++agreements;
                continue;
            }
            const Observation observation{cases[i], engine, mine, result};
            const auto rule = std::find_if(explanations.begin(), explanations.end(), [&](const Explanation& e) { return e.applies(observation); });
            if (rule != explanations.end()) ++explained[engine + ": " + rule->reason];
            else unexplained.push_back(engine + "  " + cases[i].formula + "  ours " + mine + "  theirs " + result);
        }
    }
    std::cout << cases.size() << " cases, " << comparisons << " comparisons, " << agreements << " agree\n";
    for (const auto& [reason, count] : explained) std::cout << count << "\t" << reason << "\n";
    // The printed list stops at 60, but the expectation below reports the full number.
    for (std::size_t i = 0; i < unexplained.size() && i < 60; ++i) std::cout << "UNEXPLAINED " << unexplained[i] << "\n";
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences";
}

namespace {

// LibreOffice's recalculated value of a formula cell, encoded like the others.
std::string encodedResult(pugi::xml_node cell)
{
    // The type attribute says how the value is stored; e marks an error, whose code is the text of
    // the v element.
    const std::string type = cell.attribute("t").value();
    const pugi::xml_node v = firstChild(cell, "v", std::string(spreadsheetNamespace));
    if (type == "e") return "e:" + std::string(v.text().get());
    // A formula result without a v element is empty. An inline string is the exception, because
    // SpreadsheetML keeps its text in another element.
    if (!v && type != "inlineStr") return "null";
    return encode(readCellValue(cell, {}).value);
}

// Where LibreOffice's own rules differ from ours beyond the rules the other engines share.
std::vector<Explanation> libreOfficeRules()
{
    // LibreOffice's texts of booleans (1 and 0) and of the table's one exponent number, in ours.
    const auto asLibreOfficeText = [](std::string text) {
        // Applied to our text only. Joining TRUE and 4 gives "true4" here, which becomes "14", and
        // 1e-7 is spelled out as 0.0000001.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"true", "1"}, {"false", "0"}, {"1e-7", "0.0000001"}})
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
        return text;
    };
    return {
        {"texts of values: booleans are true and false and numbers take the shortest form (textForm, formatCellNumber); LibreOffice writes 1, 0 "
         "and plain decimals",
         [asLibreOfficeText](const Observation& o) {
             return o.ours.starts_with("s:") && o.theirs.starts_with("s:") && asLibreOfficeText(o.ours) == o.theirs;
         }},
        {"CONCATENATE joins every cell of a range like CONCAT; LibreOffice takes one cell of it and fails", [](const Observation& o) {
             // Tied to the error code, so a LibreOffice result with another text would still be
             // reported.
             return o.c.name == "CONCATENATE" && hasArgument(o.c, isRange) && o.theirs == "e:#VALUE!";
         }},
        {"SQRT of a negative number is #NUM!; LibreOffice saves its invalid-argument error as #VALUE!", [](const Observation& o) {
             // The shared rules do not cover a negative number written directly, as in
             // SQRT((-2.5)), so it needs this entry.
             return o.c.name == "SQRT" && o.ours == "e:#NUM!" && o.theirs == "e:#VALUE!";
         }},
    };
}

} // namespace

// LibreOffice recalculates a workbook holding every case of the table (the data cells in A1:B10, the
// formulas in column D) on load; its saved results are compared with ours like the other engines'.
TEST(FormulaDifferentialTests, LibreOfficeAgreesOrDiffersByRule)
{
    // Only LibreOffice is needed here; the Node packages and the script play no part in this test.
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const auto cases = generateCases();
    // Row i holds case i, with at least ten rows so that the data cells always fit.
    std::vector<std::vector<InputCell>> rows(std::max<std::size_t>(cases.size(), 10));
    for (const auto& [name, value] : dataCells()) {
        const auto at = parseCellReference(name);
        ASSERT_TRUE(at);
        // Cell references count from 1, the vectors from 0.
        auto& row = rows[static_cast<std::size_t>(at->row - 1)];
        // A row gets both data columns at its first value, and a later value for the other column
        // is put beside it. Cells that are never assigned, such as A4, stay null.
        if (row.size() < 2) row.resize(2, InputCell::value(CellValue::null()));
        row[static_cast<std::size_t>(at->column - 1)] = InputCell::value(value);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Growing the row keeps the data in columns A and B and leaves C empty. The formulas sit
        // in D, outside A1:B10, so no formula can refer to itself.
        rows[i].resize(4, InputCell::value(CellValue::null()));
        rows[i][3] = InputCell::formula(cases[i].formula);
    }
    const auto bytes = createWorkbook({{"Sheet1", rows}}, "1565C0");
    ASSERT_TRUE(bytes) << bytes.error().message;
    const auto work = std::filesystem::temp_directory_path() / ("formula-libreoffice-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work / "out");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // LibreOffice opens it.
    std::ofstream(work / "cases.xlsx", std::ios::binary) << *bytes;
    // The result goes to the folder out because it has the same name as the input. The profile
    // lies in the work folder, apart from the user's and from a running LibreOffice, and timeout
    // ends a conversion that hangs.
    const std::string command = "cd '" + work.string() + "' && HOME='" + work.string() + "' timeout 170 soffice -env:UserInstallation=file://" + work.string() +
                                "/profile --headless --convert-to xlsx --outdir out cases.xlsx > log.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(work / "out" / "cases.xlsx", std::ios::binary);
    const std::string converted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The converted file is already in memory, so the folder can go before the first ASSERT that
    // could end the test.
    std::filesystem::remove_all(work);
    ASSERT_EQ(status, 0);
    auto package = ZipPackage::init(converted);
    ASSERT_TRUE(package);
    auto workbook = WorkbookPackage::open(std::move(*package));
    ASSERT_TRUE(workbook);
    // The workbook was made with one sheet, so the first part is the one with the formulas.
    auto document = workbook->document(workbook->parts().front().part);
    ASSERT_TRUE(document);
    std::map<std::int64_t, std::string> results;
    for (const pugi::xml_node cell : descendants((*document)->document_element(), "c", std::string(spreadsheetNamespace))) {
        const auto at = parseCellReference(cell.attribute("r").value());
        // Column 4 is D. The data cells are passed over, and the row number becomes the key.
        if (at && at->column == 4) results[at->row] = encodedResult(cell);
    }

    std::vector<Explanation> explanations = differenceRules();
    // Added after the shared rules, so these only get cases that no shared rule covers. Shared
    // rules that name formulajs or hyperformula cannot apply, because the engine is called
    // libreoffice here.
    for (Explanation& rule : libreOfficeRules()) explanations.push_back(std::move(rule));
    std::map<std::string, int> explained;
    std::vector<std::string> unexplained;
    int agreements = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string mine = ours(cases[i]);
        // Case 0 is in row 1, hence the shift by one.
        const auto found = results.find(static_cast<std::int64_t>(i + 1));
        // A row without a saved cell gets a word that equals none of our encoded results, so it is
        // handled as a difference.
        const std::string theirs = found == results.end() ? "missing" : found->second;
        if (same(mine, theirs)) {
            ++agreements;
            continue;
        }
        const Observation observation{cases[i], "libreoffice", mine, theirs};
        const auto rule = std::find_if(explanations.begin(), explanations.end(), [&](const Explanation& e) { return e.applies(observation); });
        // One engine is compared here, so the reason alone is the key, without the engine's name
        // in front.
        if (rule != explanations.end()) ++explained[rule->reason];
        else unexplained.push_back(cases[i].formula + "  ours " + mine + "  theirs " + theirs);
    }
    std::cout << cases.size() << " cases, " << agreements << " agree with LibreOffice\n";
    for (const auto& [reason, count] : explained) std::cout << count << "\t" << reason << "\n";
    // At most 400 are printed; the total is in the expectation's message.
    for (std::size_t i = 0; i < unexplained.size() && i < 400; ++i) std::cout << "UNEXPLAINED " << unexplained[i] << "\n";
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences";
}
