// Tokenising and evaluating spreadsheet formulas.

#include "ToolsOffice/FormulaParser.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/FormulaFunctions.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace ToolsOffice {

namespace {

// Splits a formula into tokens and computes its value while parsing. evaluateFormula runs
// tokenizeFormula, which calls matchToken until nothing more matches, then hands the tokens to a
// Parser. The Parser descends from comparison through concatenation, addition, multiplication and
// power to percent and primary, so a deeper method binds its operator tighter. These methods share
// position_, the index of the next token, and on success leave it at the first token they could
// not use. Cell values come from the ReferenceSource and function results from callFunction; an
// error at any level ends the whole evaluation.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The code point at `at` and its length in bytes; a malformed byte reads as U+FFFD of length 1.
UChar32 codePointAt(std::string_view s, std::size_t at, std::size_t& length)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    auto next = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, next, static_cast<int32_t>(s.size()), c);
    length = static_cast<std::size_t>(next) - at;
    return c < 0 ? 0xFFFD : c;
}

// Length of the word character at `at` as the expression's \w reads it (letters, marks and
// digits of every script, connector punctuation, the joiners), 0 when there is none. Sheet names
// such as Données stand unquoted before their "!".
std::size_t wordLength(std::string_view s, std::size_t at)
{
    if (at >= s.size()) return 0;
    std::size_t length = 1;
    const UChar32 c = codePointAt(s, at, length);
    const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0
                      || c == 0x200C || c == 0x200D;
    return word ? length : 0;
}
bool isWordAt(std::string_view s, std::size_t at) { return wordLength(s, at) > 0; }

// Length of the white space character at `at` as \s reads it (every script's, line breaks too).
std::size_t spaceLength(std::string_view s, std::size_t at)
{
    if (at >= s.size()) return 0;
    std::size_t length = 1;
    return u_isUWhiteSpace(codePointAt(s, at, length)) ? length : 0;
}

// [\w.]* from `at`: the end of the run.
std::size_t wordRunEnd(std::string_view s, std::size_t at)
{
    while (at < s.size()) {
        // The point is no word character to wordLength, so it is let through here; that keeps a
        // dotted name such as STDEV.S in one run.
        if (s[at] == '.') {
            ++at;
        } else if (const std::size_t n = wordLength(s, at)) {
            at += n;
        } else {
            break;
        }
    }
    return at;
}

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside a to z and
// pass through unchanged.
std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The token expression, matched by hand at one position with the regular expression's own
// backtracking outcome; a hand matcher keeps long string literals from recursing per character.
//   \s*(?:(number)|(string)|((?:'[^']+'|[A-Za-z_][\w.]*)!)?(ref)(?![\w(])|(name)\s*\(|(TRUE|FALSE)\b|(op)|([()])|([,;]))
// Digits are ASCII ones only: a digit of another script would pass the expression and then read
// as no number, silently giving 0.
std::size_t matchNumber(std::string_view s, std::size_t at)
{
    std::size_t i = at;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == at) return 0;
    // The point belongs to the number only when a digit follows, so "1.5" gives 3 but "1." gives 1
    // and leaves the point behind. A number cannot start with a point either.
    if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is read ahead with j and taken over only when it has a digit: "2e-3" gives
        // 4, while "2e-" gives 1 and leaves "e-" unread.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const std::size_t digits = j;
        while (j < s.size() && isDigit(s[j])) ++j;
        if (j > digits) i = j;
    }
    return i - at;
}

// Length of "(?:[^"]|"")*" from `at` (an opening quote), 0 when none; the text through `text`.
std::size_t matchString(std::string_view s, std::size_t at, std::string& text)
{
    std::size_t i = at + 1;
    // Position of the last doubled quote passed, kept for the case where the text ends without a
    // closing quote. In "a""b with no closing quote the match then shrinks to "a", and the
    // leftover "b finds no token, so the whole formula is Unsupported.
    std::size_t lastPair = std::string_view::npos;
    while (i < s.size()) {
        if (s[i] != '"') {
            ++i;
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
            lastPair = i;
            i += 2;
        } else {
            break;
        }
    }
    std::size_t close = i;
    if (close >= s.size()) {
        // Unterminated: backtracking makes the last doubled quote's first half the closing one.
        if (lastPair == std::string_view::npos) return 0;
        close = lastPair;
    }
    text.clear();
    // Copies the first quote of each pair and skips the second, so "a""b" yields a"b and a matched
    // length of 6.
    for (std::size_t k = at + 1; k < close; ++k) {
        text += s[k];
        if (s[k] == '"') ++k;
    }
    return close + 1 - at;
}

// \$?[A-Za-z]{1,3}\$?\d+ from `at`; 0 when no match.
std::size_t matchCell(std::string_view s, std::size_t at)
{
    std::size_t i = at;
    if (i < s.size() && s[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < s.size() && isLetter(s[i])) ++i;
    // The letters are counted as one whole run, so "ABCD1" is refused instead of matching its
    // first three letters. Neither the column nor the row is checked against a sheet's size here.
    if (i == letters || i - letters > 3) return 0;
    if (i < s.size() && s[i] == '$') ++i;
    const std::size_t digits = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > digits ? i - at : 0;
}

// Refuses a match that runs on into a word or an opening parenthesis. "LOG10(" has the shape of
// cell LOG10, and this check is what lets matchToken go on to read it as a function.
bool lookaheadAllows(std::string_view s, std::size_t at) { return at >= s.size() || (!isWordAt(s, at) && s[at] != '('); }

// The reference part with its lookahead: a range first, else a single cell.
std::size_t matchReferenceBody(std::string_view s, std::size_t at)
{
    const std::size_t cell = matchCell(s, at);
    if (cell == 0) return 0;
    // The range is taken only when its second cell is complete and passes the lookahead. For
    // "A1:B" the match falls back to "A1", and as no token starts with ":", the tokenizer then
    // stops there.
    if (at + cell < s.size() && s[at + cell] == ':') {
        const std::size_t second = matchCell(s, at + cell + 1);
        if (second > 0 && lookaheadAllows(s, at + cell + 1 + second)) return cell + 1 + second;
    }
    return lookaheadAllows(s, at + cell) ? cell : 0;
}

// ((?:'[^']+'|[A-Za-z_][\w.]*)!) from `at`; 0 when no match.
std::size_t matchSheetPrefix(std::string_view s, std::size_t at)
{
    std::size_t i = at;
    if (i < s.size() && s[i] == '\'') {
        ++i;
        while (i < s.size() && s[i] != '\'') ++i;
        // Fails for a quote that is never closed and for an empty name, since '' leaves i at the
        // position right after the opening quote.
        if (i >= s.size() || i == at + 1) return 0;
        ++i;
    } else {
        if (i >= s.size() || !(isLetter(s[i]) || s[i] == '_')) return 0;
        // The first character must be an ASCII letter or underscore; the ones after it may come
        // from any script.
        i = wordRunEnd(s, i + 1);
    }
    return i < s.size() && s[i] == '!' ? i + 1 - at : 0;
}

// `word` must be given in upper case, as only the characters of `s` are folded. `at` must not
// exceed s.size(), or the unsigned subtraction would wrap around.
bool startsWithIgnoringCase(std::string_view s, std::size_t at, std::string_view word)
{
    if (s.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = s[at + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[k]) return false;
    }
    return true;
}

// One token at `at` (after leading white space); false when the expression does not match.
bool matchToken(std::string_view s, std::size_t& at, std::vector<Token>& tokens)
{
    // Works on a copy, so `at` moves only when a token was stored; after a failure it still points
    // before the white space. The order of the attempts below decides between readings that start
    // alike.
    std::size_t i = at;
    while (const std::size_t n = spaceLength(s, i)) i += n;
    if (i >= s.size()) return false;
    if (const std::size_t n = matchNumber(s, i)) {
        tokens.push_back({Token::Kind::number, std::string(s.substr(i, n))});
        at = i + n;
        return true;
    }
    if (s[i] == '"') {
        std::string text;
        if (const std::size_t n = matchString(s, i, text)) {
            tokens.push_back({Token::Kind::string, std::move(text)});
            at = i + n;
            return true;
        }
    }
    // Tried before the plain reference and the names, so that in "TRUE!A1" the word before the "!"
    // is read as a sheet. If no valid reference follows the prefix, the later attempts start again
    // from i.
    if (const std::size_t prefix = matchSheetPrefix(s, i)) {
        if (const std::size_t body = matchReferenceBody(s, i + prefix)) {
            tokens.push_back({Token::Kind::ref, std::string(s.substr(i, prefix + body))});
            at = i + prefix + body;
            return true;
        }
    }
    if (const std::size_t body = matchReferenceBody(s, i)) {
        tokens.push_back({Token::Kind::ref, std::string(s.substr(i, body))});
        at = i + body;
        return true;
    }
    if (isLetter(s[i]) || s[i] == '_') {
        const std::size_t j = wordRunEnd(s, i + 1);
        std::size_t k = j;
        while (const std::size_t n = spaceLength(s, k)) k += n;
        if (k < s.size() && s[k] == '(') {
            tokens.push_back({Token::Kind::function, upper(s.substr(i, j - i))});
            // The opening parenthesis is consumed with the name. The parser therefore finds the
            // first argument, or the closing parenthesis, right after a function token.
            at = k + 1;
            return true;
        }
    }
    for (std::string_view word : {std::string_view("TRUE"), std::string_view("FALSE")}) {
        // Comes after the function attempt, so "TRUE(" is a function and a bare "true" is a
        // boolean. The word check keeps "TRUEST" from being split.
        if (startsWithIgnoringCase(s, i, word) && !isWordAt(s, i + word.size())) {
            tokens.push_back({Token::Kind::boolean, std::string(word)});
            at = i + word.size();
            return true;
        }
    }
    // The two-character operators must come before the single ones, or "<=" would be read as "<"
    // followed by "=".
    for (std::string_view op : {"<>", "<=", ">="}) {
        if (s.substr(i, 2) == op) {
            tokens.push_back({Token::Kind::op, std::string(op)});
            at = i + 2;
            return true;
        }
    }
    if (std::string_view("-+*/^&=<>%").find(s[i]) != std::string_view::npos) {
        tokens.push_back({Token::Kind::op, std::string(1, s[i])});
        at = i + 1;
        return true;
    }
    if (s[i] == '(' || s[i] == ')') {
        tokens.push_back({Token::Kind::paren, std::string(1, s[i])});
        at = i + 1;
        return true;
    }
    if (s[i] == ',' || s[i] == ';') {
        // Both separators are stored as ",", so the parser treats "SUM(1;2)" and "SUM(1,2)" alike.
        tokens.push_back({Token::Kind::separator, ","});
        at = i + 1;
        return true;
    }
    return false;
}

FormulaFailure valueError() { return FormulaFailure{"#VALUE!"}; }

// The range check has to come first: scalar() uses std::get and would throw on a range. Operators
// that do not go through this function make the same check themselves.
FormulaResult<double> scalarNumber(const Evaluated& operand)
{
    if (operand.isRange()) return std::unexpected(valueError());
    return numberValue(operand.scalar());
}

Evaluated scalar(CellValue value) { return Evaluated{std::move(value)}; }

// Nesting beyond this is refused rather than risking the stack on hostile input.
constexpr int maximumNesting = 256;

// Holds one evaluation's state and is used for a single evaluate() call. It owns the tokens but
// only refers to the sheet name and the reference source, so both must outlive it.
class Parser {
public:
    Parser(std::vector<Token> tokens, std::string_view sheet, ReferenceSource& references)
        : tokens_(std::move(tokens)), sheet_(sheet), references_(references) {}

    FormulaResult<CellValue> evaluate()
    {
        const Evaluated result = TRY(parseComparison());
        // Tokens left over mean that the expression ended early, as in "1 2" or "5%%", where
        // parsePercent takes one sign and no other level accepts the second.
        if (position_ != tokens_.size()) return std::unexpected(Unsupported{});
        if (result.isRange()) return std::unexpected(valueError());
        const CellValue& value = result.scalar();
        // Infinity and NaN are refused only in the final result and may occur on the way: "1E400"
        // ends in #NUM!, but "1/1E400" divides by infinity and gives 0.
        if (value.isNumber() && !std::isfinite(value.asNumber())) return std::unexpected(FormulaFailure{"#NUM!"});
        return value;
    }

private:
    const Token* peek() const { return position_ < tokens_.size() ? &tokens_[position_] : nullptr; }
    // Advances even when no token is left, so position_ can pass the end. peek() compares with "<"
    // and still returns null then; callers must test the pointer unless they have just peeked.
    const Token* nextToken()
    {
        const Token* token = peek();
        ++position_;
        return token;
    }
    bool atOperator(std::initializer_list<std::string_view> texts) const
    {
        const Token* token = peek();
        if (!token || token->kind != Token::Kind::op) return false;
        for (auto text : texts)
            if (token->text == text) return true;
        return false;
    }

    FormulaResult<Evaluated> parseComparison()
    {
        Evaluated left = TRY(parseConcatenation());
        // Chains run from left to right with the boolean as the next left operand: "3>2>1" first
        // gives TRUE, then compares 1 with 1 and ends as FALSE.
        while (atOperator({"=", "<>", "<", ">", "<=", ">="})) {
            const std::string op = nextToken()->text;
            const Evaluated right = TRY(parseConcatenation());
            if (left.isRange() || right.isRange()) return std::unexpected(valueError());
            const CellValue& a = left.scalar();
            const CellValue& b = right.scalar();
            bool result = false;
            // One number is enough to make the comparison numeric. "10"=10 is therefore TRUE, and
            // "abc"=1 fails with #VALUE! instead of giving FALSE.
            if (a.isNumber() || b.isNumber()) {
                const double x = TRY(numberValue(a));
                const double y = TRY(numberValue(b));
                result = op == "=" ? x == y : op == "<>" ? x != y : op == "<" ? x < y : op == ">" ? x > y : op == "<=" ? x <= y : x >= y;
            } else {
                // Without a number on either side, booleans and empty values are compared by their
                // text form as well.
                const int order = compareFoldedTexts(textForm(a), textForm(b));
                result = op == "=" ? order == 0 : op == "<>" ? order != 0 : op == "<" ? order < 0 : op == ">" ? order > 0 : op == "<=" ? order <= 0 : order >= 0;
            }
            left = scalar(CellValue::boolean(result));
        }
        return left;
    }

    FormulaResult<Evaluated> parseConcatenation()
    {
        Evaluated left = TRY(parseAdditive());
        // Binds looser than addition, so in "a"&1+2 the sum is computed before the texts are
        // joined.
        while (atOperator({"&"})) {
            ++position_;
            const Evaluated right = TRY(parseAdditive());
            if (left.isRange() || right.isRange()) return std::unexpected(valueError());
            left = scalar(CellValue::text(textForm(left.scalar()) + textForm(right.scalar())));
        }
        return left;
    }

    FormulaResult<Evaluated> parseAdditive()
    {
        Evaluated left = TRY(parseMultiplicative());
        while (atOperator({"+", "-"})) {
            const bool plus = nextToken()->text == "+";
            const Evaluated right = TRY(parseMultiplicative());
            if (left.isRange() || right.isRange()) return std::unexpected(valueError());
            const double x = TRY(numberValue(left.scalar()));
            const double y = TRY(numberValue(right.scalar()));
            left = scalar(CellValue::number(plus ? x + y : x - y));
        }
        return left;
    }

    FormulaResult<Evaluated> parseMultiplicative()
    {
        Evaluated left = TRY(parsePower());
        while (atOperator({"*", "/"})) {
            const bool times = nextToken()->text == "*";
            const Evaluated right = TRY(parsePower());
            // The divisor is checked before the dividend is read.
            const double y = TRY(scalarNumber(right));
            // With a zero divisor the dividend's own error never shows: "x"/0 gives #DIV/0!, not
            // #VALUE!. An empty value counts as 0 and triggers this too.
            if (!times && y == 0) return std::unexpected(FormulaFailure{"#DIV/0!"});
            const double x = TRY(scalarNumber(left));
            left = scalar(CellValue::number(times ? x * y : x / y));
        }
        return left;
    }

    FormulaResult<Evaluated> parsePower()
    {
        Evaluated left = TRY(parsePercent());
        // Groups from the left, so 2^3^2 is 8^2 = 64. Both operands come from parsePercent, which
        // also accepts a sign, as in 2^-1.
        while (atOperator({"^"})) {
            ++position_;
            const Evaluated right = TRY(parsePercent());
            const double x = TRY(scalarNumber(left));
            const double y = TRY(scalarNumber(right));
            left = scalar(CellValue::number(std::pow(x, y)));
        }
        return left;
    }

    FormulaResult<Evaluated> parsePercent()
    {
        Evaluated primary = TRY(parsePrimary());
        if (atOperator({"%"})) {
            ++position_;
            const double x = TRY(scalarNumber(primary));
            return scalar(CellValue::number(x / 100));
        }
        return primary;
    }

    FormulaResult<Evaluated> parsePrimary()
    {
        // Each parenthesis, function call and sign recurses through here, so this one counter
        // bounds them all. A literal inside 255 parentheses reaches depth 256 and passes; one more
        // pair is refused. The work sits in parsePrimaryToken so that its early returns cannot
        // skip the decrement.
        if (++depth_ > maximumNesting) return std::unexpected(Unsupported{});
        auto result = parsePrimaryToken();
        --depth_;
        return result;
    }

    FormulaResult<Evaluated> parsePrimaryToken()
    {
        const Token* token = nextToken();
        if (!token) return std::unexpected(Unsupported{});
        switch (token->kind) {
        case Token::Kind::number: {
            double number = 0;
            if (!readPosixNumber(token->text, number)) number = 0;
            return scalar(CellValue::number(number));
        }
        case Token::Kind::string: return scalar(CellValue::text(token->text));
        case Token::Kind::boolean: return scalar(CellValue::boolean(token->text == "TRUE"));
        // The token goes out as typed, with any sheet prefix and "$" signs. The answer may be a
        // range, which is why the operators check for one.
        case Token::Kind::ref: return references_.evaluateReference(token->text, sheet_);
        case Token::Kind::function: {
            const std::string name = token->text;
            std::vector<Evaluated> arguments;
            const Token* next = peek();
            if (next && next->kind == Token::Kind::paren && next->text == ")") {
                ++position_;
            } else {
                // Arguments are evaluated in order as they are parsed. The first failing one ends
                // the call, so callFunction is not reached with an error.
                arguments.push_back(TRY(parseComparison()));
                while (peek() && peek()->kind == Token::Kind::separator) {
                    ++position_;
                    arguments.push_back(TRY(parseComparison()));
                }
                const Token* close = nextToken();
                if (!close || close->kind != Token::Kind::paren || close->text != ")") return std::unexpected(Unsupported{});
            }
            return callFunction(name, arguments);
        }
        case Token::Kind::op: {
            if (token->text != "-" && token->text != "+") return std::unexpected(Unsupported{});
            const bool minus = token->text == "-";
            // The sign takes only a percent-level operand and so binds tighter than the power:
            // -2^2 is (-2)^2 = 4, and -5% is -(5/100).
            const Evaluated operand = TRY(parsePercent());
            const double x = TRY(scalarNumber(operand));
            return scalar(CellValue::number(minus ? -x : x));
        }
        case Token::Kind::paren: {
            if (token->text != "(") return std::unexpected(Unsupported{});
            // The inner value is returned as it is, so a range in parentheses remains a range.
            Evaluated inner = TRY(parseComparison());
            const Token* close = nextToken();
            if (!close || close->kind != Token::Kind::paren || close->text != ")") return std::unexpected(Unsupported{});
            return inner;
        }
        // A separator where a value should stand means an empty argument, as in "SUM(1,,2)"; it is
        // not read as 0.
        case Token::Kind::separator: return std::unexpected(Unsupported{});
        }
        return std::unexpected(Unsupported{});
    }

    std::vector<Token> tokens_;
    std::string_view sheet_;
    ReferenceSource& references_;
    std::size_t position_ = 0;
    int depth_ = 0;
};

} // namespace

FormulaResult<std::vector<Token>> tokenizeFormula(std::string_view formula)
{
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    std::vector<Token> tokens;
    std::size_t at = 0;
    // Ends because each match consumes at least one byte. What is left after the last match
    // decides below between success and Unsupported.
    while (at < formula.size() && matchToken(formula, at, tokens)) {}
    std::string_view rest = formula.substr(at);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (!rest.empty()) return std::unexpected(Unsupported{});
    return tokens;
}

FormulaResult<CellValue> evaluateFormula(std::string_view formula, std::string_view sheet, ReferenceSource& references)
{
    auto tokens = TRY(tokenizeFormula(formula));
    Parser parser(std::move(tokens), sheet, references);
    return parser.evaluate();
}

bool readPosixNumber(std::string_view text, double& number)
{
    // Needed because strtod consumes nothing from an empty text, and the end comparison below
    // would then count as a full match.
    if (text.empty()) return false;
    // strtod follows LC_NUMERIC, which the application may have set; the C locale is pinned here.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod needs a terminating null character, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // The result is written before the check, so a failed read can still change `number`: "12abc"
    // returns false and leaves 12 in it.
    number = strtod_l(copy.c_str(), &end, posix);
    return end == copy.c_str() + copy.size();
}

FormulaResult<double> numberValue(const CellValue& value)
{
    switch (value.kind()) {
    case CellValue::Kind::number: return value.asNumber();
    case CellValue::Kind::boolean: return value.asBoolean() ? 1.0 : 0.0;
    case CellValue::Kind::null: return 0.0;
    case CellValue::Kind::string: break;
    }
    std::string text = value.asText();
    // Empty text counts as 0, but text of spaces alone gets past this line, is trimmed to nothing
    // and ends in #VALUE!.
    if (text.empty()) return 0.0;
    // Only the first comma is replaced: "1,5" reads as 1.5 and "1,234" as 1.234, while "1.234,5"
    // becomes "1.234.5" and fails.
    if (const auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    double number = 0;
    if (!readPosixNumber(trimmed, number)) return std::unexpected(valueError());
    return number;
}

} // namespace ToolsOffice
