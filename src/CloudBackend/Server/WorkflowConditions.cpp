#include "CloudBackend/Server/WorkflowConditions.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

enum class Kind { number, text, name, symbol, end };

struct Token {
    Kind kind = Kind::end;
    std::string text;
    AnyValue value;
};

using Result = std::expected<AnyValue, std::string>;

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
            for (; end < source.size() && source[end] != c; ++end) {
                if (source[end] == '\\' && end + 1 < source.size()) {
                    const char next = source[++end];
                    text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
                } else {
                    text += source[end];
                }
            }
            if (end >= source.size()) return std::unexpected("tekst zonder afsluitend aanhalingsteken");
            out.push_back({Kind::text, text, AnyValue(text)});
            i = end + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) ++end;
            out.push_back({Kind::name, std::string(source.substr(i, end - i)), {}});
            i = end;
            continue;
        }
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
        if (std::string_view("<>!()[].,").find(c) != std::string_view::npos) {
            out.push_back({Kind::symbol, std::string(1, c), {}});
            ++i;
            continue;
        }
        return std::unexpected(fmt::format("onbekend teken \"{}\"", c));
    }
    out.push_back({Kind::end, "", {}});
    return out;
}

bool isNumber(const AnyValue& v) { return v.kind() == AnyValue::Kind::Integer || v.kind() == AnyValue::Kind::Double; }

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

bool equalValues(const AnyValue& a, const AnyValue& b)
{
    if (isNumber(a) && isNumber(b)) return *a.numberValue() == *b.numberValue();
    return a == b;
}

class Parser {
public:
    Parser(std::vector<Token> tokens, const AnyValue& input, const AnyValue& state)
        : tokens_(std::move(tokens)), input_(input), state_(state)
    {
    }

    Result parse()
    {
        auto value = orExpression();
        if (!value) return value;
        if (peek().kind != Kind::end) return std::unexpected(fmt::format("onverwacht \"{}\"", peek().text));
        return value;
    }

private:
    const Token& peek() const { return tokens_[position_]; }
    bool accept(std::string_view symbol)
    {
        if (peek().kind == Kind::symbol && peek().text == symbol) {
            ++position_;
            return true;
        }
        return false;
    }
    std::expected<void, std::string> expect(std::string_view symbol)
    {
        if (accept(symbol)) return {};
        return std::unexpected(fmt::format("\"{}\" verwacht bij \"{}\"", symbol, peek().text));
    }

    // Both sides are always read, so an error on the right is never hidden by the left.
    Result orExpression()
    {
        auto left = andExpression();
        while (left && accept("||")) {
            auto right = andExpression();
            if (!right) return right;
            if (!left->boolValue() || !right->boolValue()) return std::unexpected("\"||\" vraagt twee Booleans");
            left = AnyValue(*left->boolValue() || *right->boolValue());
        }
        return left;
    }
    Result andExpression()
    {
        auto left = relation();
        while (left && accept("&&")) {
            auto right = relation();
            if (!right) return right;
            if (!left->boolValue() || !right->boolValue()) return std::unexpected("\"&&\" vraagt twee Booleans");
            left = AnyValue(*left->boolValue() && *right->boolValue());
        }
        return left;
    }
    Result relation()
    {
        auto left = unary();
        if (!left) return left;
        for (const std::string_view op : {"==", "!=", "<=", ">=", "<", ">"}) {
            if (!accept(op)) continue;
            auto right = unary();
            if (!right) return right;
            return compare(op, *left, *right);
        }
        if (peek().kind == Kind::name && peek().text == "in") {
            ++position_;
            auto right = unary();
            if (!right) return right;
            return member(*left, *right);
        }
        return left;
    }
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
    static Result member(const AnyValue& needle, const AnyValue& haystack)
    {
        if (const auto* list = haystack.arrayValue()) {
            for (const auto& element : *list)
                if (equalValues(element, needle)) return AnyValue(true);
            return AnyValue(false);
        }
        if (const auto* map = haystack.mapValue()) {
            if (!needle.stringValue()) return std::unexpected("\"in\" op een map vraagt een tekst");
            return AnyValue(map->contains(*needle.stringValue()));
        }
        return std::unexpected(fmt::format("\"in\" vraagt een lijst of map, niet {}", kindName(haystack)));
    }
    Result unary()
    {
        if (accept("!")) {
            if (++negations_ > 64) return std::unexpected("expressie te diep genest");
            auto value = unary();
            if (!value) return value;
            if (!value->boolValue()) return std::unexpected("\"!\" vraagt een Boolean");
            return AnyValue(!*value->boolValue());
        }
        return postfix();
    }
    Result postfix()
    {
        auto value = primary();
        while (value) {
            if (accept(".")) {
                if (peek().kind != Kind::name) return std::unexpected(fmt::format("veldnaam verwacht bij \"{}\"", peek().text));
                const std::string name = tokens_[position_++].text;
                if (accept("(")) value = method(name, *value);
                else value = field(*value, name);
            } else if (accept("[")) {
                auto index = orExpression();
                if (!index) return index;
                if (auto closed = expect("]"); !closed) return std::unexpected(closed.error());
                value = element(*value, *index);
            } else {
                break;
            }
        }
        return value;
    }
    static Result field(const AnyValue& value, const std::string& name)
    {
        if (!value.mapValue()) return std::unexpected(fmt::format("veld \"{}\" van {}", name, kindName(value)));
        const AnyValue* found = value[name];
        if (!found) return std::unexpected(fmt::format("veld \"{}\" bestaat niet", name));
        return *found;
    }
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
    std::expected<std::vector<AnyValue>, std::string> arguments()
    {
        std::vector<AnyValue> values;
        if (accept(")")) return values;
        do {
            auto value = orExpression();
            if (!value) return std::unexpected(value.error());
            values.push_back(std::move(*value));
        } while (accept(","));
        if (auto closed = expect(")"); !closed) return std::unexpected(closed.error());
        return values;
    }
    static Result size(const AnyValue& value)
    {
        if (const auto* text = value.stringValue()) {
            // Code points, as the language counts them.
            std::int64_t count = 0;
            for (const unsigned char c : *text)
                if ((c & 0xC0) != 0x80) ++count;
            return AnyValue(count);
        }
        if (const auto* list = value.arrayValue()) return AnyValue(static_cast<std::int64_t>(list->size()));
        if (const auto* map = value.mapValue()) return AnyValue(static_cast<std::int64_t>(map->size()));
        return std::unexpected(fmt::format("size() van {}", kindName(value)));
    }
    Result method(const std::string& name, const AnyValue& target)
    {
        auto args = arguments();
        if (!args) return std::unexpected(args.error());
        if (name == "size" && args->empty()) return size(target);
        if ((name == "contains" || name == "startsWith") && args->size() == 1) {
            const auto* text = target.stringValue();
            const auto* part = args->front().stringValue();
            if (!text || !part) return std::unexpected(fmt::format("{}() vraagt twee teksten", name));
            return AnyValue(name == "contains" ? text->find(*part) != std::string::npos : text->starts_with(*part));
        }
        return std::unexpected(fmt::format("onbekende functie \"{}\"", name));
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
                auto args = arguments();
                if (!args) return std::unexpected(args.error());
                if (token.text == "size" && args->size() == 1) return size(args->front());
                return std::unexpected(fmt::format("onbekende functie \"{}\"", token.text));
            }
            return std::unexpected(fmt::format("onbekende naam \"{}\"", token.text));
        }
        if (accept("(")) {
            auto value = orExpression();
            if (!value) return value;
            if (auto closed = expect(")"); !closed) return std::unexpected(closed.error());
            return value;
        }
        if (accept("[")) {
            AnyValue::Array list;
            if (!accept("]")) {
                do {
                    auto value = orExpression();
                    if (!value) return value;
                    list.push_back(std::move(*value));
                } while (accept(","));
                if (auto closed = expect("]"); !closed) return std::unexpected(closed.error());
            }
            return AnyValue(std::move(list));
        }
        if (token.kind == Kind::end) return std::unexpected("onvolledige expressie");
        return std::unexpected(fmt::format("onverwacht \"{}\"", token.text));
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int negations_ = 0;
    const AnyValue& input_;
    const AnyValue& state_;
};

} // namespace

std::expected<AnyValue, std::string> evaluateExpression(std::string_view expression, const AnyValue& input,
                                                        const AnyValue& state)
{
    // A bound on nesting keeps a hostile expression from exhausting the stack.
    int depth = 0, deepest = 0;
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
    if (!value->boolValue()) return std::unexpected(fmt::format("uitkomst is {}, geen Boolean", kindName(*value)));
    return *value->boolValue();
}

} // namespace CloudBackend
