// The worksheet functions the formula engine computes, their criteria and their rounding.

#include "ToolsOffice/FormulaFunctions.h"

#include "DesktopCore/Expected.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

namespace ToolsOffice {

namespace {

using Arguments = std::vector<Evaluated>;

// Ranges and scalars follow different rules: a range skips everything that is not a number, while
// a scalar must convert or the whole call fails. Since evaluateReference returns a scalar for a
// one-cell reference, text in A1 is converted in SUM(A1) but skipped in SUM(A1:A2).
FormulaResult<std::vector<double>> numberArguments(const Arguments& arguments)
{
    std::vector<double> numbers;
    for (const Evaluated& argument : arguments) {
        if (argument.isRange()) {
            for (const CellValue& value : argument.range())
                if (value.isNumber()) numbers.push_back(value.asNumber());
        } else {
            numbers.push_back(TRY(numberValue(argument.scalar())));
        }
    }
    return numbers;
}

// Flattens the arguments in order and keeps nulls and text, for functions that judge each value by
// its type.
std::vector<CellValue> valueArguments(const Arguments& arguments)
{
    std::vector<CellValue> values;
    for (const Evaluated& argument : arguments) {
        if (argument.isRange()) values.insert(values.end(), argument.range().begin(), argument.range().end());
        else values.push_back(argument.scalar());
    }
    return values;
}

FormulaResult<double> numberArgument(std::size_t index, const Arguments& arguments)
{
    // A missing argument counts as 0, which is how ROUND with one argument rounds to whole
    // numbers.
    if (index >= arguments.size()) return 0.0;
    if (arguments[index].isRange()) return std::unexpected(FormulaFailure{"#VALUE!"});
    return numberValue(arguments[index].scalar());
}

Evaluated number(double value) { return Evaluated{CellValue::number(value)}; }
Evaluated boolean(bool value) { return Evaluated{CellValue::boolean(value)}; }

std::vector<CellValue> valuesOf(const Evaluated& argument)
{
    if (argument.isRange()) return argument.range();
    return {argument.scalar()};
}

FormulaResult<Evaluated> sum(const Arguments& arguments)
{
    double total = 0;
    for (double x : TRY(numberArguments(arguments))) total += x;
    return number(total);
}

FormulaResult<Evaluated> average(const Arguments& arguments)
{
    const auto numbers = TRY(numberArguments(arguments));
    // Also reached when there are arguments but their ranges hold no numbers, so the division
    // below never sees a zero count.
    if (numbers.empty()) return std::unexpected(FormulaFailure{"#DIV/0!"});
    double total = 0;
    for (double x : numbers) total += x;
    return number(total / static_cast<double>(numbers.size()));
}

FormulaResult<Evaluated> extreme(const Arguments& arguments, bool smallest)
{
    const auto numbers = TRY(numberArguments(arguments));
    // Without numbers the result is 0, not an error, unlike average and median.
    if (numbers.empty()) return number(0);
    double best = numbers.front();
    for (double x : numbers) best = smallest ? std::min(best, x) : std::max(best, x);
    return number(best);
}

FormulaResult<Evaluated> median(const Arguments& arguments)
{
    auto numbers = TRY(numberArguments(arguments));
    if (numbers.empty()) return std::unexpected(FormulaFailure{"#NUM!"});
    // NaN from text such as "nan" would break the sort's ordering; it goes last.
    std::sort(numbers.begin(), numbers.end(), [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    // For 1, 3, 5, 9 the middle is 2, so the result is the mean of items 1 and 2, (3 + 5) * 0.5 =
    // 4. For 1, 4, 9 it is item 1, the 4.
    const std::size_t middle = numbers.size() / 2;
    if (numbers.size() % 2 == 1) return number(numbers[middle]);
    return number((numbers[middle - 1] + numbers[middle]) * 0.5);
}

// Serves COUNTIF and SUMIF: both test the first argument's values, and summing decides what a
// match adds.
FormulaResult<Evaluated> countIf(const Arguments& arguments, bool summing)
{
    if (arguments.empty()) return number(0);
    const std::vector<CellValue> values = valuesOf(arguments[0]);
    // A missing criterion, or one given as a range, becomes null.
    const CellValue criterion = arguments.size() > 1 && !arguments[1].isRange() ? arguments[1].scalar() : CellValue::null();
    // Without a third argument SUMIF adds up the tested values themselves.
    const std::vector<CellValue> sumValues = summing && arguments.size() > 2 ? valuesOf(arguments[2]) : values;
    double total = 0;
    // Values are paired by flat position, not by row and column. Testing 1, 5, 7 against ">4" with
    // 10, 20, 30 to sum gives 20 + 30 = 50. Matches past the end of the sum values, or paired with
    // a non-number, add nothing.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!matchesCriterion(values[i], criterion)) continue;
        if (!summing) total += 1;
        else if (i < sumValues.size() && sumValues[i].isNumber()) total += sumValues[i].asNumber();
    }
    return number(total);
}

// Both branches arrive already evaluated, so this only selects one.
FormulaResult<Evaluated> conditional(const Arguments& arguments)
{
    const double condition = TRY(numberArgument(0, arguments));
    const bool chosen = condition != 0; // NaN counts as not 0
    const std::size_t index = chosen ? 1 : 2;
    // A missing branch yields the condition itself: IF(0, 5) looks for index 2 among two arguments
    // and returns false.
    if (arguments.size() <= index) return boolean(chosen);
    if (arguments[index].isRange()) return Evaluated{CellValue::null()};
    return Evaluated{arguments[index].scalar()};
}

// Stops at the first false value, so text after it that would not convert causes no error. No
// values at all give true.
FormulaResult<Evaluated> allOf(const Arguments& arguments)
{
    for (const CellValue& value : valueArguments(arguments)) {
        // A blank cell counts as false here, whereas anyOf passes over it.
        if (value.isNull()) return boolean(false);
        if (value.isNumber() && value.asNumber() == 0) return boolean(false);
        if (value.isBoolean() && !value.asBoolean()) return boolean(false);
        if (value.isText()) {
            if (value.asText().empty()) return boolean(false);
            if (TRY(numberValue(value)) == 0) return boolean(false);
        }
    }
    return boolean(true);
}

// Stops at the first true value; unconvertible text fails the call only if it is reached before
// one.
FormulaResult<Evaluated> anyOf(const Arguments& arguments)
{
    for (const CellValue& value : valueArguments(arguments)) {
        if (value.isNumber() && value.asNumber() != 0) return boolean(true);
        if (value.isBoolean() && value.asBoolean()) return boolean(true);
        if (value.isText() && !value.asText().empty() && TRY(numberValue(value)) != 0) return boolean(true);
    }
    return boolean(false);
}

FormulaResult<Evaluated> concatenation(const Arguments& arguments)
{
    std::string text;
    for (const CellValue& value : valueArguments(arguments)) text += textForm(value);
    return Evaluated{CellValue::text(std::move(text))};
}

FormulaResult<Evaluated> rounding(const Arguments& arguments, RoundingMode mode)
{
    const double x = TRY(numberArgument(0, arguments));
    const double digits = TRY(numberArgument(1, arguments));
    return number(roundNumber(x, digits, mode));
}

using Function = std::function<FormulaResult<Evaluated>(const Arguments&)>;

// Built once, on first use. The keys are upper case and view string literals, so they stay valid
// for the whole run.
const std::unordered_map<std::string_view, Function>& functionTable()
{
    static const std::unordered_map<std::string_view, Function> table{
        {"SUM", sum},
        {"AVERAGE", average},
        {"MIN", [](const Arguments& a) { return extreme(a, true); }},
        {"MAX", [](const Arguments& a) { return extreme(a, false); }},
        {"MEDIAN", median},
        {"COUNT", [](const Arguments& a) -> FormulaResult<Evaluated> {
             const auto values = valueArguments(a);
             // Counts by type without converting, so text that looks like a number is left out,
             // even as a direct argument.
             return number(static_cast<double>(std::count_if(values.begin(), values.end(), [](const CellValue& v) { return v.isNumber(); })));
         }},
        {"COUNTA", [](const Arguments& a) -> FormulaResult<Evaluated> {
             const auto values = valueArguments(a);
             return number(static_cast<double>(std::count_if(values.begin(), values.end(), [](const CellValue& v) {
                 // Blank cells and empty text do not count.
                 return v.isNumber() || v.isBoolean() || (v.isText() && !v.asText().empty());
             })));
         }},
        {"COUNTIF", [](const Arguments& a) { return countIf(a, false); }},
        {"SUMIF", [](const Arguments& a) { return countIf(a, true); }},
        {"ROUND", [](const Arguments& a) { return rounding(a, RoundingMode::round); }},
        {"ROUNDUP", [](const Arguments& a) { return rounding(a, RoundingMode::up); }},
        {"ROUNDDOWN", [](const Arguments& a) { return rounding(a, RoundingMode::down); }},
        {"ABS", [](const Arguments& a) -> FormulaResult<Evaluated> { return number(std::fabs(TRY(numberArgument(0, a)))); }},
        {"SQRT", [](const Arguments& a) -> FormulaResult<Evaluated> {
             const double x = TRY(numberArgument(0, a));
             // Written as a negation so that NaN is refused along with negative numbers.
             if (!(x >= 0)) return std::unexpected(FormulaFailure{"#NUM!"});
             return number(std::sqrt(x));
         }},
        {"IF", conditional},
        {"AND", allOf},
        {"OR", anyOf},
        {"NOT", [](const Arguments& a) -> FormulaResult<Evaluated> { return boolean(TRY(numberArgument(0, a)) == 0); }},
        {"CONCAT", concatenation},
        {"CONCATENATE", concatenation},
    };
    return table;
}

} // namespace

FormulaResult<Evaluated> callFunction(std::string_view name, const std::vector<Evaluated>& arguments)
{
    // Files name newer functions with the "_xlfn." prefix (CONCAT); the function is the same.
    if (name.starts_with("_XLFN.")) name.remove_prefix(6);
    // The lookup is exact, so names must arrive in upper case, as the prefix test above also
    // assumes.
    const auto& table = functionTable();
    const auto function = table.find(name);
    if (function == table.end()) return std::unexpected(Unsupported{});
    return function->second(arguments);
}

// The criterion is handled as text: an optional operator, then an operand. A numeric operand
// compares numbers, anything else compares folded texts.
bool matchesCriterion(const CellValue& value, const CellValue& criterion)
{
    const std::string c = textForm(criterion);
    std::string_view op = "=";
    std::string_view operand = c;
    // Two-character operators come first; otherwise "<=5" would be read as "<" with the operand
    // "=5". Without an operator the test is equality.
    for (std::string_view candidate : {"<=", ">=", "<>", "<", ">", "="}) {
        if (operand.starts_with(candidate)) {
            op = candidate;
            operand.remove_prefix(candidate.size());
            break;
        }
    }
    std::string_view trimmed = operand;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    double n = 0;
    // An empty operand goes to the text comparison, so "<>" alone matches values whose text form
    // is not empty.
    if (!operand.empty() && readPosixNumber(trimmed, n)) {
        // A value that is not a number becomes NaN, for which every comparison but "<>" is false.
        // Text "5" therefore does not match "=5" but does match "<>5".
        const double x = value.isNumber() ? value.asNumber() : std::nan("");
        if (op == "=") return x == n;
        if (op == "<>") return x != n;
        if (op == "<") return x < n;
        if (op == ">") return x > n;
        if (op == "<=") return x <= n;
        return x >= n;
    }
    // The operand is used untrimmed here, so spaces around a text criterion matter.
    const int order = compareFoldedTexts(textForm(value), operand);
    if (op == "=") return order == 0;
    if (op == "<>") return order != 0;
    if (op == "<") return order < 0;
    if (op == ">") return order > 0;
    if (op == "<=") return order <= 0;
    return order >= 0;
}

// Rounds the magnitude and puts the sign back last, so "up" means away from zero and "down" toward
// it: -2.1 goes up to -3 and -2.7 down to -2. Negative digits round left of the point: 1234 with
// -2 scales to 12.34, rounds to 12 and gives 1200.
double roundNumber(double x, double digits, RoundingMode mode)
{
    const double f = std::pow(10.0, digits);
    const double s = std::fabs(x) * f;
    const double sign = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    // Zero stays zero: rounding up would otherwise take ceil(-1e-9), a negative zero written "-0".
    if (x == 0) return 0.0;
    double r = 0;
    // The small offset absorbs binary error in the scaled value. 1.005 * 100 falls just under
    // 100.5 yet must round to 101, 1.1 * 100 lands just over 110 yet must not go up to 111, and
    // 0.29 * 100 lies just under 29 yet must not drop to 28.
    switch (mode) {
    case RoundingMode::round: r = std::round(s + 0.000000001); break;
    case RoundingMode::up: r = std::ceil(s - 0.000000001); break;
    case RoundingMode::down: r = std::floor(s + 0.000000001); break;
    }
    return sign * r / f;
}

} // namespace ToolsOffice
