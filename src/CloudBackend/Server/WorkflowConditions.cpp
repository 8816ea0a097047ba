// How the condition language of workflow branches is read and evaluated.

#include "CloudBackend/Server/WorkflowConditions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// Reads and evaluates expressions such as size(input.files) > 0 && state.approval.choice == "yes".
// evaluateExpression() bounds the brackets, has tokens() split the text and lets Parser compute
// the result while it descends the grammar, from "||" through "&&", comparisons and "!" to
// literals, names and calls. Parser keeps two kinds of failure apart: one in syntax_ stops the
// whole parse, while one inside a Result is passed up like a value. evaluateCondition() adds that
// the outcome must be a Boolean. Nothing is kept between calls.
enum class Kind { number, text, name, symbol, end };

// Numbers and quoted texts carry their finished literal in value; for names and symbols only text
// counts. The kind keeps the quoted text "true" apart from the name true.
struct Token {
    Kind kind = Kind::end;
    std::string text;
    AnyValue value;
};

using Result = std::expected<AnyValue, std::string>;

// Splits the source from left to right and stops with a message at the first character or literal
// it cannot read. On success the list ends in one end token, also for an empty source.
std::expected<std::vector<Token>, std::string> tokens(std::string_view source)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t end = i;
            bool fraction = false;
            // A dot joins the number only when a digit follows it and no dot was taken before:
            // "1.5" is one token, while "1.x" gives 1, "." and x.
            while (end < source.size() && (std::isdigit(static_cast<unsigned char>(source[end])) ||
                                           (source[end] == '.' && !fraction && end + 1 < source.size() &&
                                            std::isdigit(static_cast<unsigned char>(source[end + 1]))))) {
                if (source[end] == '.') fraction = true;
                ++end;
            }
            const std::string digits(source.substr(i, end - i));
            Token token{Kind::number, digits, {}};
            if (fraction) token.value = AnyValue(std::stod(digits));
            else {
                try {
                    // Whole numbers stay 64-bit integers, so 9223372036854775807 is accepted and
                    // one more is refused here instead of losing digits as a double.
                    token.value = AnyValue(static_cast<std::int64_t>(std::stoll(digits)));
                } catch (const std::out_of_range&) {
                    return std::unexpected(fmt::format("getal te groot: {}", digits));
                }
            }
            out.push_back(std::move(token));
            i = end;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::string text;
            std::size_t end = i + 1;
            // Only the quote that opened the text closes it, so 'zeg "ja"' needs no escapes. The
            // inner branch takes an escaped quote along with its backslash, which keeps it from
            // ending the text.
            for (; end < source.size() && source[end] != c; ++end) {
                if (source[end] == '\\' && end + 1 < source.size()) {
                    const char next = source[++end];
                    if (std::string_view("\\'\"ntr").find(next) == std::string_view::npos)
                        return std::unexpected(fmt::format("onbekende escape \"\\{}\"", next));
                    // The letters n, t and r become control characters; a backslash or a quote
                    // stands for itself.
                    text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
                } else {
                    text += source[end];
                }
            }
            // Getting here without a closing quote means the text ran to the end of the source, so
            // there is no token to make.
            if (end >= source.size()) return std::unexpected("tekst zonder afsluitend aanhalingsteken");
            out.push_back({Kind::text, text, AnyValue(text)});
            i = end + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) ++end;
            // Words such as true and in come out as plain names; the parser gives them their
            // meaning by where they stand.
            out.push_back({Kind::name, std::string(source.substr(i, end - i)), {}});
            i = end;
            continue;
        }
        // Two-character symbols are tried before the single ones, so "<=" is not read as "<" with
        // a stray "=". A lone "=", "&" or "|" is in neither list and is refused below.
        static constexpr std::string_view pairs[] = {"==", "!=", "<=", ">=", "&&", "||"};
        bool matched = false;
        for (const auto pair : pairs)
            if (source.substr(i, 2) == pair) {
                out.push_back({Kind::symbol, std::string(pair), {}});
                i += 2;
                matched = true;
                break;
            }
        if (matched) continue;
        if (std::string_view("<>!()[].,-").find(c) != std::string_view::npos) {
            out.push_back({Kind::symbol, std::string(1, c), {}});
            ++i;
            continue;
        }
        return std::unexpected(fmt::format("onbekend teken \"{}\"", c));
    }
    // The end token lets Parser look at the current token without a bounds check, because no
    // parsing step moves past it.
    out.push_back({Kind::end, "", {}});
    return out;
}

bool isNumber(const AnyValue& v) { return v.kind() == AnyValue::Kind::Integer || v.kind() == AnyValue::Kind::Double; }

// Gives the words used in messages, as in "uitkomst is int, geen Boolean"; a kind outside this
// list is called "value".
std::string kindName(const AnyValue& v)
{
    switch (v.kind()) {
    case AnyValue::Kind::Null: return "null";
    case AnyValue::Kind::Bool: return "bool";
    case AnyValue::Kind::Integer: return "int";
    case AnyValue::Kind::Double: return "double";
    case AnyValue::Kind::String: return "string";
    case AnyValue::Kind::Array: return "list";
    case AnyValue::Kind::Map: return "map";
    default: return "value";
    }
}

// Numbers compare by value at every depth, so [2] equals [2.0] as it does at the top.
bool equalValues(const AnyValue& a, const AnyValue& b)
{
    if (isNumber(a) && isNumber(b)) return *a.numberValue() == *b.numberValue();
    if (a.arrayValue() && b.arrayValue()) {
        const auto &x = *a.arrayValue(), &y = *b.arrayValue();
        // The sizes are compared first because std::equal walks the second list by the length of
        // the first.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), equalValues);
    }
    if (a.mapValue() && b.mapValue()) {
        const auto &x = *a.mapValue(), &y = *b.mapValue();
        // With equal sizes, finding each key of x in y proves that both maps have the same keys.
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            const auto found = y.find(key);
            if (found == y.end() || !equalValues(value, found->second)) return false;
        }
        return true;
    }
    // Values of unlike kinds end up here, so == between a text and a number gives a Boolean and no
    // error, unlike the ordering comparisons.
    return a == b;
}

// Parses and evaluates in one pass. A syntax error or anything outside the language (kept in
// syntax_) ends the parse; an evaluation error (a missing field, unlike kinds) is a value that
// travels up, so a side of "&&" or "||" that decides the result can hide it, as the language
// defines.
class Parser {
public:
    // Keeps references to input and state, so both must outlive the parser. The token list must
    // end in the end token, which peek() relies on.
    Parser(std::vector<Token> tokens, const AnyValue& input, const AnyValue& state)
        : tokens_(std::move(tokens)), input_(input), state_(state)
    {
    }

    Result parse()
    {
        auto value = orExpression();
        // A syntax error outranks the value, which may come from a half-read expression.
        if (syntax_) return std::unexpected(*syntax_);
        // Tokens left over mean that the grammar stopped early: "1 < 2 < 3" ends after 1 < 2,
        // because comparisons do not chain, and is refused at the second "<".
        if (peek().kind != Kind::end) return std::unexpected(fmt::format("onverwacht \"{}\"", peek().text));
        return value;
    }

private:
    const Token& peek() const { return tokens_[position_]; }
    // Moves on only past a symbol token, so the quoted text "(" is not mistaken for a bracket.
    bool accept(std::string_view symbol)
    {
        if (peek().kind == Kind::symbol && peek().text == symbol) {
            ++position_;
            return true;
        }
        return false;
    }
    // Keeps the first message, so the refusal nearest to the cause survives while the callers
    // unwind.
    Result refuse(std::string message)
    {
        if (!syntax_) syntax_ = std::move(message);
        return std::unexpected(*syntax_);
    }
    bool expect(std::string_view symbol)
    {
        if (accept(symbol)) return true;
        refuse(fmt::format("\"{}\" verwacht bij \"{}\"", symbol, peek().text));
        return false;
    }

    // A side equal to `absorbing` decides the result whatever the other side is, an error included.
    static Result logical(std::string_view op, bool absorbing, const Result& left, const Result& right)
    {
        // An error on one side is passed over when the other side decides: a missing field &&
        // false gives false. If neither side decides, the left error is reported before the right
        // one.
        for (const Result* side : {&left, &right})
            if (*side) {
                const auto flag = (*side)->boolValue();
                if (flag && *flag == absorbing) return AnyValue(absorbing);
            }
        if (!left) return left;
        if (!right) return right;
        if (!left->boolValue() || !right->boolValue()) return std::unexpected(fmt::format("\"{}\" vraagt twee Booleans", op));
        // Both sides are Booleans here and neither equals absorbing, so "&&" gives true and "||"
        // gives false.
        return AnyValue(!absorbing);
    }
    // "||" binds weakest: a || b && c is read as a || (b && c). The right side is evaluated even
    // after a true left side, because reading and evaluating are the same pass and position_ has
    // to move beyond it.
    Result orExpression()
    {
        auto left = andExpression();
        while (!syntax_ && accept("||")) {
            auto right = andExpression();
            if (syntax_) break;
            left = logical("||", true, left, right);
        }
        if (syntax_) return std::unexpected(*syntax_);
        return left;
    }
    // Works like orExpression() one level tighter, with false as the deciding value; a && b && c
    // folds from the left.
    Result andExpression()
    {
        auto left = relation();
        while (!syntax_ && accept("&&")) {
            auto right = relation();
            if (syntax_) break;
            left = logical("&&", false, left, right);
        }
        if (syntax_) return std::unexpected(*syntax_);
        return left;
    }
    Result relation()
    {
        auto left = unary();
        if (syntax_) return left;
        for (const std::string_view op : {"==", "!=", "<=", ">=", "<", ">"}) {
            if (!accept(op)) continue;
            // The right side is read even when the left one failed, so position_ stands past the
            // whole comparison while the error travels up.
            auto right = unary();
            if (syntax_ || !left) return left;
            if (!right) return right;
            return compare(op, *left, *right);
        }
        // The word "in" arrives as a name, which accept() does not match, hence the direct test.
        if (peek().kind == Kind::name && peek().text == "in") {
            ++position_;
            auto right = unary();
            if (syntax_ || !left) return left;
            if (!right) return right;
            return member(*left, *right);
        }
        return left;
    }
    // Equality takes values of unlike kinds too; ordering takes two numbers or two texts, so 1 <
    // "2" is an evaluation error. Texts are ordered by their bytes, which puts "Z" before "a".
    static Result compare(std::string_view op, const AnyValue& a, const AnyValue& b)
    {
        if (op == "==") return AnyValue(equalValues(a, b));
        if (op == "!=") return AnyValue(!equalValues(a, b));
        int order = 0;
        if (isNumber(a) && isNumber(b)) {
            const double x = *a.numberValue(), y = *b.numberValue();
            order = x < y ? -1 : x > y ? 1 : 0;
        } else if (a.stringValue() && b.stringValue()) {
            order = a.stringValue()->compare(*b.stringValue());
        } else {
            return std::unexpected(fmt::format("\"{}\" kan {} en {} niet vergelijken", op, kindName(a), kindName(b)));
        }
        if (op == "<") return AnyValue(order < 0);
        if (op == "<=") return AnyValue(order <= 0);
        if (op == ">") return AnyValue(order > 0);
        return AnyValue(order >= 0);
    }
    // For a map "in" looks among the keys and not the values. A text on the right is refused;
    // contains() serves that case.
    static Result member(const AnyValue& needle, const AnyValue& haystack)
    {
        if (const auto* list = haystack.arrayValue()) {
            for (const auto& element : *list)
                if (equalValues(element, needle)) return AnyValue(true);
            return AnyValue(false);
        }
        // The keys of these maps are texts, so no other value is among them.
        if (const auto* map = haystack.mapValue()) return AnyValue(needle.stringValue() && map->contains(*needle.stringValue()));
        return std::unexpected(fmt::format("\"in\" vraagt een lijst of map, niet {}", kindName(haystack)));
    }
    // Binds tighter than a comparison, so !a == b is read as (!a) == b.
    Result unary()
    {
        if (accept("!")) {
            // This recursion opens no bracket, so the depth check in evaluateExpression() does not
            // see it. The count runs over the whole expression: a 65th "!" is refused wherever it
            // stands.
            if (++negations_ > 64) return refuse("expressie te diep genest");
            auto value = unary();
            if (syntax_ || !value) return value;
            if (!value->boolValue()) return std::unexpected("\"!\" vraagt een Boolean");
            return AnyValue(!*value->boolValue());
        }
        // A minus belongs to a number literal only; arithmetic is outside the language.
        if (accept("-")) {
            if (peek().kind != Kind::number) return refuse(fmt::format("onverwacht \"-\" voor \"{}\"", peek().text));
            const AnyValue number = tokens_[position_++].value;
            // An integer literal is at most 9223372036854775807 before its sign, so this negation
            // cannot overflow.
            if (const auto whole = number.intValue()) return AnyValue(-*whole);
            return AnyValue(-*number.numberValue());
        }
        return postfix();
    }
    // Applies the parts after an operand from left to right: input.files[0].name takes the field
    // files, then element 0, then the field name. When an earlier part failed, the rest is still
    // read but no longer applied.
    Result postfix()
    {
        auto value = primary();
        while (!syntax_) {
            if (accept(".")) {
                if (peek().kind != Kind::name) return refuse(fmt::format("veldnaam verwacht bij \"{}\"", peek().text));
                const std::string name = tokens_[position_++].text;
                // A bracket after the name makes it a call, and method() must read the arguments
                // even if the value before the dot failed.
                if (accept("(")) value = method(name, value);
                else if (value) value = field(*value, name);
            } else if (accept("[")) {
                auto index = orExpression();
                if (syntax_ || !expect("]")) break;
                // The closing "]" has been read by now, so the earlier error stays in value and
                // the chain is read on.
                if (!value) continue;
                value = index ? element(*value, *index) : index;
            } else {
                break;
            }
        }
        if (syntax_) return std::unexpected(*syntax_);
        return value;
    }
    // A missing field is an evaluation error and not null, so state.x == null does not test
    // whether x exists.
    static Result field(const AnyValue& value, const std::string& name)
    {
        if (!value.mapValue()) return std::unexpected(fmt::format("veld \"{}\" van {}", name, kindName(value)));
        const AnyValue* found = value[name];
        if (!found) return std::unexpected(fmt::format("veld \"{}\" bestaat niet", name));
        return *found;
    }
    // A map takes a text as key, which also reaches names the dot form cannot spell, such as
    // state["stap-1"]. A list takes positions from 0 up to its size minus one.
    static Result element(const AnyValue& value, const AnyValue& index)
    {
        if (value.mapValue()) {
            if (!index.stringValue()) return std::unexpected("een map vraagt een tekst als sleutel");
            return field(value, *index.stringValue());
        }
        if (const auto* list = value.arrayValue()) {
            const auto at = index.intValue();
            if (!at) return std::unexpected("een lijst vraagt een geheel getal als index");
            if (*at < 0 || static_cast<std::size_t>(*at) >= list->size())
                return std::unexpected(fmt::format("index {} buiten de lijst", *at));
            return (*list)[static_cast<std::size_t>(*at)];
        }
        return std::unexpected(fmt::format("index van {}", kindName(value)));
    }
    std::optional<std::vector<Result>> arguments() { return listUntil(")"); }
    static Result size(const AnyValue& value)
    {
        if (const auto* text = value.stringValue()) {
            // Code points, as the language counts them.
            std::int64_t count = 0;
            // UTF-8 continuation bytes start with the bits 10 and are skipped: "é" is the bytes C3
            // A9 and counts as 1.
            for (const unsigned char c : *text)
                if ((c & 0xC0) != 0x80) ++count;
            return AnyValue(count);
        }
        if (const auto* list = value.arrayValue()) return AnyValue(static_cast<std::int64_t>(list->size()));
        if (const auto* map = value.mapValue()) return AnyValue(static_cast<std::int64_t>(map->size()));
        return std::unexpected(fmt::format("size() van {}", kindName(value)));
    }
    Result method(const std::string& name, const Result& target)
    {
        // Checked before the arguments are read, so the refusal names the unknown function and not
        // an error inside its brackets.
        if (name != "size" && name != "contains" && name != "startsWith") return refuse(fmt::format("onbekende functie \"{}\"", name));
        auto args = arguments();
        if (!args) return std::unexpected(*syntax_);
        const bool known = (name == "size" && args->empty()) || ((name == "contains" || name == "startsWith") && args->size() == 1);
        if (!known) return refuse(fmt::format("onbekende functie \"{}\"", name));
        // Name and number of arguments are settled first as syntax; only then do evaluation errors
        // count, the target's before those of the arguments.
        if (!target) return target;
        for (const auto& arg : *args)
            if (!arg) return arg;
        if (name == "size") return size(*target);
        const auto* text = target->stringValue();
        const auto* part = args->front()->stringValue();
        if (!text || !part) return std::unexpected(fmt::format("{}() vraagt twee teksten", name));
        return AnyValue(name == "contains" ? text->find(*part) != std::string::npos : text->starts_with(*part));
    }
    Result primary()
    {
        const Token token = peek();
        if (token.kind == Kind::number || token.kind == Kind::text) {
            ++position_;
            return token.value;
        }
        if (token.kind == Kind::name) {
            ++position_;
            if (token.text == "true") return AnyValue(true);
            if (token.text == "false") return AnyValue(false);
            if (token.text == "null") return AnyValue(nullptr);
            if (token.text == "input") return input_;
            if (token.text == "state") return state_;
            if (accept("(")) {
                if (token.text != "size") return refuse(fmt::format("onbekende functie \"{}\"", token.text));
                auto args = arguments();
                if (!args) return std::unexpected(*syntax_);
                if (token.text != "size" || args->size() != 1) return refuse(fmt::format("onbekende functie \"{}\"", token.text));
                if (!args->front()) return args->front();
                return size(*args->front());
            }
            // An unknown bare name is a syntax error and not an evaluation error, so the other
            // side of "||" cannot hide a mistyped variable.
            return refuse(fmt::format("onbekende naam \"{}\"", token.text));
        }
        if (accept("(")) {
            auto value = orExpression();
            if (syntax_ || !expect(")")) return std::unexpected(*syntax_);
            return value;
        }
        if (accept("[")) {
            // The whole list is read before its elements are checked; the first failed element
            // then becomes the result of the list.
            auto elements = listUntil("]");
            if (!elements) return std::unexpected(*syntax_);
            AnyValue::Array list;
            for (auto& element : *elements) {
                if (!element) return element;
                list.push_back(std::move(*element));
            }
            return AnyValue(std::move(list));
        }
        if (token.kind == Kind::end) return refuse("onvolledige expressie");
        return refuse(fmt::format("onverwacht \"{}\"", token.text));
    }
    // The comma-separated values up to `close`; none on a syntax error (left in syntax_).
    std::optional<std::vector<Result>> listUntil(std::string_view close)
    {
        std::vector<Result> values;
        // "()" and "[]" give an empty list. After a comma another value must follow, so "[1,]" is
        // refused at the "]".
        if (accept(close)) return values;
        do {
            values.push_back(orExpression());
            if (syntax_) return std::nullopt;
        } while (accept(","));
        if (!expect(close)) return std::nullopt;
        return values;
    }

    std::vector<Token> tokens_;
    // Only moves forward; the grammar decides on the current token and does not step back.
    std::size_t position_ = 0;
    int negations_ = 0;
    // Set once by refuse(). From then on the loops stop, and a Result that a method still returns
    // has no meaning.
    std::optional<std::string> syntax_;
    const AnyValue& input_;
    const AnyValue& state_;
};

} // namespace

std::expected<AnyValue, std::string> evaluateExpression(std::string_view expression, const AnyValue& input,
                                                        const AnyValue& state)
{
    // A bound on nesting keeps a hostile expression from exhausting the stack.
    int depth = 0, deepest = 0;
    // Measures the deepest nesting before parsing starts: "((1))" gives 2. A depth of 64 passes
    // and 65 is refused; brackets inside quoted texts count as well.
    for (const char c : expression) {
        if (c == '(' || c == '[') deepest = std::max(deepest, ++depth);
        else if (c == ')' || c == ']') --depth;
    }
    if (deepest > 64) return std::unexpected("expressie te diep genest");
    auto list = tokens(expression);
    if (!list) return std::unexpected(list.error());
    return Parser(std::move(*list), input, state).parse();
}

std::expected<bool, std::string> evaluateCondition(std::string_view expression, const AnyValue& input, const AnyValue& state)
{
    auto value = evaluateExpression(expression, input, state);
    if (!value) return std::unexpected(value.error());
    // Nothing is taken as true or false by its content: a condition that yields 1 or a text ends
    // in this message, so a branch has to compare explicitly.
    if (!value->boolValue()) return std::unexpected(fmt::format("uitkomst is {}, geen Boolean", kindName(*value)));
    return *value->boolValue();
}

} // namespace CloudBackend
